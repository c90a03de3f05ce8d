import { http, ApiError, showError } from './http'
import { saveAndTell } from './saveFile'

export const DEFAULT_EXPORT_NAME = '导出数据.xlsx'
export const EXPORT_FAILED = '导出失败'
const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'
const UTF8_NAME = "filename*=utf-8''"
const PLAIN_NAME = 'filename='

// The UTF-8 form wins over the plain one; a broken UTF-8 form means the
// server's name cannot be trusted at all, so the caller's default is used.
export function fileNameFromDisposition(header, fallback = DEFAULT_EXPORT_NAME) {
  if (!header) return fallback
  const lower = header.toLowerCase()
  const utf8At = lower.indexOf(UTF8_NAME)
  if (utf8At >= 0) {
    const encoded = header
      .slice(utf8At + UTF8_NAME.length)
      .split(';')[0]
      .trim()
    try {
      return decodeURIComponent(encoded) || fallback
    } catch {
      return fallback
    }
  }
  const plainAt = lower.indexOf(PLAIN_NAME)
  if (plainAt >= 0) {
    const rest = header
      .slice(plainAt + PLAIN_NAME.length)
      .trim()
      .replace(/^"+/, '')
    return rest.split(/[;"]/)[0].trim() || fallback
  }
  return fallback
}

export function exportErrorMessage(text) {
  try {
    const message = JSON.parse(text)?.message
    return typeof message === 'string' && message !== '' ? message : EXPORT_FAILED
  } catch {
    return EXPORT_FAILED
  }
}

export async function downloadExport(path, params = {}, defaultName = DEFAULT_EXPORT_NAME, doneText = '导出成功') {
  const response = await http.get(path, { params, responseType: 'blob', timeout: 60000 })
  const type = String(response.headers['content-type'] || '').toLowerCase()
  if (type.includes('application/json')) {
    const message = exportErrorMessage(await response.data.text())
    showError(message)
    throw new ApiError(message, response.status)
  }
  const fallback = defaultName || DEFAULT_EXPORT_NAME
  const name = fileNameFromDisposition(response.headers['content-disposition'], fallback)
  await saveAndTell(new Blob([response.data], { type: XLSX_TYPE }), name, doneText, EXPORT_FAILED)
}
