// A backup's size as the backup list shows it: MB with two decimals from
// 1 MiB up, otherwise whole KB, at least 1; nothing known is "0 KB".
export function formatFileSize(bytes) {
  const size = Number(bytes)
  if (!size || size <= 0 || !Number.isFinite(size)) return '0 KB'
  if (size >= 1048576) return `${(size / 1048576).toFixed(2)} MB`
  return `${Math.max(1, Math.round(size / 1024))} KB`
}
