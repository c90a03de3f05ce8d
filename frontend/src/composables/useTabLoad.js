// A tab's content is read the first time the tab is shown; after a change
// elsewhere it is read again only if it has been shown already.
import { ref } from 'vue'

export function useTabLoad(reload) {
  const loaded = ref(false)
  async function loadOnce() {
    if (loaded.value) return
    loaded.value = true
    await reload()
  }
  const refresh = () => (loaded.value ? reload() : undefined)
  return { loadOnce, refresh }
}
