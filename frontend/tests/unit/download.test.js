import { afterEach, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { downloadExport, exportErrorMessage, fileNameFromDisposition } from '@/api/download'
import { fakeServer } from './fakeServer'

describe('file name from Content-Disposition', () => {
  it.each([
    ['missing header', undefined, '默认.xlsx'],
    [
      'UTF-8 form beside the plain one',
      `attachment; filename="children.xlsx"; filename*=UTF-8''%E5%B9%BC%E5%84%BF.xlsx`,
      '幼儿.xlsx',
    ],
    ['UTF-8 form in another letter case', `attachment; FILENAME*=utf-8''%E7%8F%AD%E7%BA%A7.xlsx; size=10`, '班级.xlsx'],
    [
      'malformed UTF-8 form falls back to the default',
      `attachment; filename="plain.xlsx"; filename*=UTF-8''%E5%B9%ZZ.xlsx`,
      '默认.xlsx',
    ],
    ['truncated UTF-8 sequence falls back to the default', `attachment; filename*=UTF-8''%E5%B9`, '默认.xlsx'],
    ['quoted plain name', 'attachment; filename="logs_2026-01-31.xlsx"; size=9', 'logs_2026-01-31.xlsx'],
    ['unquoted plain name', 'attachment; filename=users.xlsx; size=9', 'users.xlsx'],
    ['no name at all', 'attachment', '默认.xlsx'],
    ['empty plain name', 'attachment; filename=""', '默认.xlsx'],
  ])('%s', (_name, header, expected) => {
    expect(fileNameFromDisposition(header, '默认.xlsx')).toBe(expected)
  })

  it('uses the general default name when the caller gave none', () => {
    expect(fileNameFromDisposition('')).toBe('导出数据.xlsx')
  })
})

describe('export error text', () => {
  it.each([
    ['{"code":40300,"message":"当前账号无权限执行该操作"}', '当前账号无权限执行该操作'],
    ['{"code":50000}', '导出失败'],
    ['not json', '导出失败'],
    ['null', '导出失败'],
  ])('%s', (text, expected) => {
    expect(exportErrorMessage(text)).toBe(expected)
  })
})

describe('downloadExport', () => {
  afterEach(() => vi.unstubAllGlobals())

  function fakePage() {
    const saved = []
    const link = {
      click: () => saved.push({ name: link.download, blob: objects.get(link.href) }),
      remove: vi.fn(),
      style: {},
    }
    const objects = new Map()
    vi.stubGlobal('document', { createElement: () => link, body: { appendChild: vi.fn() } })
    vi.stubGlobal('URL', {
      createObjectURL: (blob) => {
        objects.set('blob:1', blob)
        return 'blob:1'
      },
      revokeObjectURL: vi.fn(),
    })
    return { saved, link }
  }

  it('saves the workbook under the server name within 60 s', async () => {
    const { saved, link } = fakePage()
    const seen = fakeServer(() => ({
      data: new Blob(['PK']),
      headers: {
        'content-type': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
        'content-disposition': `attachment; filename*=UTF-8''%E5%B9%BC%E5%84%BF.xlsx`,
      },
    }))
    await downloadExport('/api/exports/children', { keyword: '李' }, '幼儿档案.xlsx')
    expect(seen[0]).toMatchObject({
      url: '/api/exports/children',
      params: { keyword: '李' },
      timeout: 60000,
      responseType: 'blob',
    })
    expect(saved).toHaveLength(1)
    expect(saved[0].name).toBe('幼儿.xlsx')
    expect(saved[0].blob.type).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet')
    expect(link.remove).toHaveBeenCalled()
    expect(ElMessage.success).toHaveBeenCalledWith('导出成功')
  })

  const workbookReply = () => ({
    data: new Blob(['PK']),
    headers: {
      'content-type': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      'content-disposition': `attachment; filename*=UTF-8''%E5%B9%BC%E5%84%BF.xlsx`,
    },
  })

  function fakeWindow(answer) {
    const calls = []
    vi.stubGlobal('window', {
      webkit: {
        messageHandlers: {
          sproutdesk: {
            postMessage: async (m) => {
              calls.push(m)
              return answer(m)
            },
          },
        },
      },
    })
    return calls
  }

  it('in the window the program saves it, and the message names the file and its folder with a way to open it', async () => {
    const { saved } = fakePage()
    const calls = fakeWindow((m) =>
      m.call === 'App.SaveDownload'
        ? { name: '幼儿 (2).xlsx', folder: '/home/li/Downloads', path: '/home/li/Downloads/幼儿 (2).xlsx' }
        : '/home/li/Downloads',
    )
    fakeServer(workbookReply)
    await downloadExport('/api/exports/children', {}, '幼儿档案.xlsx')
    expect(saved).toHaveLength(0)
    expect(calls).toEqual([{ call: 'App.SaveDownload', name: '幼儿.xlsx', data: btoa('PK') }])
    const { message } = ElMessage.success.mock.calls[0][0]
    const [text, link] = message.children
    expect(text).toBe('导出成功：幼儿 (2).xlsx 已保存到 /home/li/Downloads ')
    expect(link.children).toBe('打开文件夹')
    link.props.onClick({ preventDefault: () => {} })
    await vi.waitFor(() => expect(calls.at(-1)).toEqual({ call: 'App.OpenDownloads' }))
  })

  it('a save the window refuses is an error, never a success', async () => {
    fakePage()
    fakeWindow(() => Promise.reject(new Error('/home/li/Downloads: No space left on device')))
    fakeServer(workbookReply)
    await expect(downloadExport('/api/exports/children')).rejects.toThrow(
      '导出失败：/home/li/Downloads: No space left on device',
    )
    expect(ElMessage.error).toHaveBeenCalledWith('导出失败：/home/li/Downloads: No space left on device')
    expect(ElMessage.success).not.toHaveBeenCalled()
  })

  it('shows the message of a JSON reply and saves nothing', async () => {
    const { saved } = fakePage()
    fakeServer(() => ({
      data: new Blob(['{"code":40000,"message":"月份格式不正确"}']),
      headers: { 'content-type': 'Application/JSON; charset=utf-8' },
    }))
    await expect(downloadExport('/api/exports/attendance-summary')).rejects.toThrow('月份格式不正确')
    expect(saved).toHaveLength(0)
    expect(ElMessage.error).toHaveBeenCalledWith('月份格式不正确')
    expect(ElMessage.success).not.toHaveBeenCalled()
  })
})
