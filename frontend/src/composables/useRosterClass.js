// The class choice of a roster screen: the class options, read once when the
// screen opens, with the first one selected and its roster loaded. A failed
// read leaves the list empty and nothing selected.
import { onMounted, ref } from 'vue'
import { classOptions } from '@/api/options'

export function useRosterClass(loadRoster) {
  const classes = ref([])
  const classId = ref(null)

  onMounted(async () => {
    try {
      classes.value = (await classOptions()) ?? []
    } catch {
      classes.value = []
    }
    if (classes.value.length > 0) {
      classId.value = classes.value[0].id
      await loadRoster()
    }
  })

  return { classes, classId }
}
