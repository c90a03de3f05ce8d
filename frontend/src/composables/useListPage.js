// The paged table with filters that most screens show. `fetchPage` gets the
// query parameters (page, page_size and the filters, unset ones as empty
// text) and answers the paged list of the API.
import { reactive, ref } from 'vue'
import { queryParams } from '@/utils/params'

export function useListPage(fetchPage, { filters = {}, pageSize = 20, params = (f) => f } = {}) {
  const initial = { ...filters }
  const state = {
    filters: reactive({ ...filters }),
    rows: ref([]),
    total: ref(0),
    page: ref(1),
    pageSize: ref(pageSize),
    loading: ref(false),
  }
  let latest = 0

  // The filters as the list sends them; its export sends the same, so a
  // workbook holds exactly the rows the screen lists.
  const exportParams = () => queryParams(params({ ...state.filters }))

  // A failed read leaves the previous rows; only the newest request counts.
  async function reload() {
    const ticket = ++latest
    state.loading.value = true
    try {
      const data = await fetchPage({ page: state.page.value, page_size: state.pageSize.value, ...exportParams() })
      if (ticket !== latest) return
      state.rows.value = data?.list ?? []
      state.total.value = data?.total ?? 0
    } catch {
      // The API client has shown the message.
    } finally {
      if (ticket === latest) state.loading.value = false
    }
  }

  function search() {
    state.page.value = 1
    return reload()
  }

  function reset() {
    Object.assign(state.filters, initial)
    return search()
  }

  function changePage(page) {
    state.page.value = page
    return reload()
  }

  function changePageSize(size) {
    state.pageSize.value = size
    return search()
  }

  // After a row was removed: the last row of a page takes the list one page back.
  function reloadAfterRemove() {
    if (state.rows.value.length === 1 && state.page.value > 1) state.page.value -= 1
    return reload()
  }

  return { ...state, reload, search, reset, changePage, changePageSize, reloadAfterRemove, exportParams }
}
