// What a print view shows: loaded once on opening from the address's query
// (the screen's filters), the document titled after it. A failed load has
// been shown by the API client; the view then says it cannot print.
import { onMounted, ref } from 'vue'
import { useRoute } from 'vue-router'

export function usePrintData(load, titleOf) {
  const route = useRoute()
  const data = ref(null)
  const failed = ref(false)
  onMounted(async () => {
    try {
      data.value = await load(route.query)
      document.title = titleOf(data.value)
    } catch {
      failed.value = true
    }
  })
  return { data, failed }
}
