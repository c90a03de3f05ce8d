import { ElMessageBox } from 'element-plus'

// A warning box; true when confirmed, false when cancelled or closed.
export async function confirmWarning(
  message,
  { title = '删除确认', confirmText = '确认删除', cancelText = '取消' } = {},
) {
  try {
    await ElMessageBox.confirm(message, title, {
      type: 'warning',
      confirmButtonText: confirmText,
      cancelButtonText: cancelText,
    })
    return true
  } catch {
    return false
  }
}
