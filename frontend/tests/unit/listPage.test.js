import { describe, expect, it } from 'vitest'
import { useListPage } from '@/composables/useListPage'

// A server of `count` rows, paged as the API pages them.
function rowsServer(count) {
  const calls = []
  const fetch = async (params) => {
    calls.push(params)
    const from = (params.page - 1) * params.page_size
    const list = Array.from({ length: Math.max(0, Math.min(params.page_size, count - from)) }, (_, i) => ({
      id: from + i + 1,
    }))
    return { list, total: count, page: params.page, page_size: params.page_size }
  }
  return { calls, fetch, remove: () => (count -= 1) }
}

describe('paged list', () => {
  it('sends the page, the size and the filters with unset ones as empty text', async () => {
    const server = rowsServer(45)
    const list = useListPage(server.fetch, { filters: { keyword: '', class_id: null } })
    await list.reload()
    expect(server.calls[0]).toEqual({ page: 1, page_size: 20, keyword: '', class_id: '' })
    expect(list.rows.value).toHaveLength(20)
    expect(list.total.value).toBe(45)
    expect(list.loading.value).toBe(false)

    await list.changePage(3)
    expect(list.rows.value.map((r) => r.id)).toEqual([41, 42, 43, 44, 45])
    list.filters.class_id = 7
    await list.search()
    expect(server.calls.at(-1)).toEqual({ page: 1, page_size: 20, keyword: '', class_id: 7 })

    await list.changePage(2)
    await list.changePageSize(50)
    expect(server.calls.at(-1)).toMatchObject({ page: 1, page_size: 50 })
    list.filters.keyword = '小'
    await list.reset()
    expect(server.calls.at(-1)).toEqual({ page: 1, page_size: 50, keyword: '', class_id: '' })
  })

  it('exports with exactly the filters the list sends, whatever they are', async () => {
    const server = rowsServer(5)
    const list = useListPage(server.fetch, {
      filters: { keyword: '', class_id: null, status: '在园' },
      params: (f) => ({ ...f, keyword: f.keyword.trim() }),
    })
    list.filters.keyword = ' 小 '
    list.filters.class_id = 3
    await list.search()
    const { page, page_size, ...sent } = server.calls.at(-1)
    expect(list.exportParams()).toEqual(sent)
    expect(sent).toEqual({ keyword: '小', class_id: 3, status: '在园' })
  })

  it.each([
    ['the only row of page 3 goes back to page 2', 41, 3, 2],
    ['a row of a fuller page stays on its page', 42, 3, 3],
    ['the only row of page 1 stays on page 1', 1, 1, 1],
  ])('%s', async (_name, count, page, after) => {
    const server = rowsServer(count)
    const list = useListPage(server.fetch)
    await list.changePage(page)
    server.remove()
    await list.reloadAfterRemove()
    expect(list.page.value).toBe(after)
    expect(server.calls.at(-1).page).toBe(after)
  })

  it('keeps the rows after a failed read and takes only the newest reply', async () => {
    let answer
    const list = useListPage(
      async (params) => {
        if (params.keyword === 'fail') throw new Error('refused')
        if (params.keyword === 'slow') await new Promise((r) => (answer = r))
        return { list: [{ id: params.keyword }], total: 1 }
      },
      { filters: { keyword: 'first' } },
    )
    await list.search()
    list.filters.keyword = 'fail'
    await list.search()
    expect(list.rows.value).toEqual([{ id: 'first' }])
    expect(list.loading.value).toBe(false)

    list.filters.keyword = 'slow'
    const slow = list.search()
    list.filters.keyword = 'fast'
    await list.search()
    answer()
    await slow
    expect(list.rows.value).toEqual([{ id: 'fast' }])
    expect(list.loading.value).toBe(false)
  })
})
