import { describe, expect, it } from 'vitest'
import { ElMessage } from 'element-plus'
import { http, NETWORK_FAILED, REQUEST_FAILED } from '@/api/http'
import { fakeServer } from './fakeServer'

const expired = { code: 40100, message: '登录已过期，请重新登录' }

describe('API client replies', () => {
  it('hands back data of a success envelope and asks within 20 s', async () => {
    const seen = fakeServer(() => ({ data: { code: 0, message: 'ok', data: { id: 7 } } }))
    await expect(http.get('/api/health')).resolves.toEqual({ id: 7 })
    expect(seen[0].timeout).toBe(20000)
    expect(ElMessage.error).not.toHaveBeenCalled()
  })

  it.each([
    [
      '2xx with a non-zero code',
      { status: 200, data: { code: 40000, message: '班级名称需为 2—30 个字符' } },
      '班级名称需为 2—30 个字符',
    ],
    ['2xx that is no envelope', { status: 200, data: '<html>' }, REQUEST_FAILED],
    ['2xx envelope without message', { status: 200, data: { code: 1 } }, REQUEST_FAILED],
    [
      'error status with a message',
      { status: 403, data: { code: 40300, message: '当前账号无权限执行该操作' } },
      '当前账号无权限执行该操作',
    ],
    ['error status with a plain body', { status: 404, data: '404 page not found' }, NETWORK_FAILED],
    ['500 with an empty body', { status: 500, data: '' }, NETWORK_FAILED],
    ['no connection', { error: 'ERR_NETWORK' }, NETWORK_FAILED],
    ['time-out', { error: 'ECONNABORTED' }, NETWORK_FAILED],
  ])('%s fails with its text and one toast', async (_name, reply, text) => {
    fakeServer(() => reply)
    await expect(http.get('/api/children')).rejects.toThrow(text)
    expect(ElMessage.error).toHaveBeenCalledTimes(1)
    expect(ElMessage.error).toHaveBeenCalledWith(text)
  })

  it('hands a binary reply back whole', async () => {
    const headers = { 'content-type': 'application/octet-stream' }
    fakeServer(() => ({ data: 'bytes', headers }))
    const response = await http.get('/api/exports/users', { responseType: 'blob' })
    expect(response.data).toBe('bytes')
    expect(response.headers['content-type']).toBe('application/octet-stream')
  })
})

describe('API client token header', () => {
  it('reads the token from local storage at each request', async () => {
    const seen = fakeServer(() => ({ data: { code: 0, data: null } }))
    await http.get('/api/about')
    localStorage.setItem('sd_token', 'abc123')
    await http.get('/api/auth/profile')
    localStorage.removeItem('sd_token')
    await http.get('/api/about')
    expect(seen.map((c) => c.headers.Authorization)).toEqual([undefined, 'Bearer abc123', undefined])
  })
})

describe('API client on 401', () => {
  it('drops the stored session and goes to the login page', async () => {
    localStorage.setItem('sd_token', 'old')
    localStorage.setItem('sd_user', '{"id":1}')
    localStorage.setItem('other', 'kept')
    fakeServer(() => ({ status: 401, data: expired }))
    await expect(http.get('/api/dashboard')).rejects.toMatchObject({ message: expired.message, status: 401 })
    expect(localStorage.getItem('sd_token')).toBeNull()
    expect(localStorage.getItem('sd_user')).toBeNull()
    expect(localStorage.getItem('other')).toBe('kept')
    expect(location.hash).toBe('#/login')
    expect(ElMessage.error).toHaveBeenCalledWith(expired.message)
  })

  it('leaves an address already on the login page alone', async () => {
    location.hash = '#/login?redirect=/fees'
    fakeServer(() => ({ status: 401, data: expired }))
    await expect(http.get('/api/auth/profile')).rejects.toThrow(expired.message)
    expect(location.hash).toBe('#/login?redirect=/fees')
  })

  it('does not touch the session on other failures', async () => {
    localStorage.setItem('sd_token', 'live')
    fakeServer(() => ({ status: 403, data: { code: 40300, message: '当前账号无权限执行该操作' } }))
    await expect(http.get('/api/users')).rejects.toThrow()
    expect(localStorage.getItem('sd_token')).toBe('live')
    expect(location.hash).toBe('#/dashboard')
  })
})
