// A dialog that creates a row or changes one: the empty form of its screen,
// the rules checked by the form, one save at a time, then close and reload.
import { ref } from 'vue'
import { ElMessage } from 'element-plus'

export function useFormDialog({ empty, create, update, payload = (form) => form, messages, onSaved }) {
  const open = ref(false)
  const busy = ref(false)
  const editingId = ref(0)
  const form = ref(empty())
  const formRef = ref()

  function openCreate(preset = {}) {
    editingId.value = 0
    form.value = { ...empty(), ...preset }
    open.value = true
  }

  function openEdit(id, values) {
    editingId.value = id
    form.value = { ...empty(), ...values }
    open.value = true
  }

  async function submit() {
    if (busy.value) return false
    // Busy from the first click: a second one during the rule check is ignored too.
    busy.value = true
    try {
      const valid = await (formRef.value?.validate() ?? Promise.resolve(true)).catch(() => false)
      if (!valid) return false
      const body = payload(form.value)
      if (editingId.value === 0) await create(body)
      else await update(editingId.value, body)
      ElMessage.success(editingId.value === 0 ? messages.create : messages.update)
      open.value = false
    } catch {
      // The API client has shown the server's refusal; the dialog stays open.
      return false
    } finally {
      busy.value = false
    }
    await onSaved?.()
    return true
  }

  return { open, busy, editingId, form, formRef, openCreate, openEdit, submit }
}
