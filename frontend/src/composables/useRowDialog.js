// A dialog acting on one roster row: opened for the row, its own check
// first, one send at a time; a refusal keeps it open (the API client has
// shown why), a success closes it and tells the screen.
import { ref } from 'vue'
import { ElMessage } from 'element-plus'

export function useRowDialog({ reset = () => {}, check = () => '', send, success, onSaved }) {
  const open = ref(false)
  const busy = ref(false)
  const row = ref(null)

  function show(target) {
    row.value = target
    reset(target)
    open.value = true
  }

  async function submit() {
    if (busy.value) return
    const warning = check()
    if (warning) {
      ElMessage.warning(warning)
      return
    }
    busy.value = true
    try {
      await send(row.value)
    } catch {
      return
    } finally {
      busy.value = false
    }
    ElMessage.success(success)
    open.value = false
    onSaved?.()
  }

  return { open, busy, row, show, submit }
}
