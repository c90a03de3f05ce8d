// A card of settings on the settings screen: one form read from the server,
// editable once read (typing earlier would be overwritten), saved one at a
// time; `check` runs first (the form's own rules) and may stop the save.
import { reactive, ref } from 'vue'
import { ElMessage } from 'element-plus'

export function useSettingsForm({ initial, fetch, save, success, check = async () => true }) {
  const form = reactive({ ...initial })
  const saving = ref(false)
  const loaded = ref(false)

  async function load() {
    try {
      Object.assign(form, await fetch())
    } catch {
      // The client has shown why.
    } finally {
      loaded.value = true
    }
  }

  async function submit() {
    if (saving.value) return
    saving.value = true
    try {
      if (!(await check())) return
      Object.assign(form, await save({ ...form }))
      ElMessage.success(success)
    } catch {
      // The client has shown the server's refusal.
    } finally {
      saving.value = false
    }
  }

  return { form, saving, loaded, load, submit }
}
