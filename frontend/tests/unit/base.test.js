import { afterEach, describe, expect, it, vi } from 'vitest'
import { resolveApiBase } from '@/api/base'

const httpPage = { protocol: 'http:', origin: 'http://127.0.0.1:40123' }
const appPage = { protocol: 'sproutdesk:', origin: 'null' }

function bridge(postMessage) {
  vi.stubGlobal('window', { webkit: { messageHandlers: { sproutdesk: { postMessage } } } })
}

describe('API base address', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('takes the bridge answer', async () => {
    const post = vi.fn(async () => 'http://127.0.0.1:19702')
    bridge(post)
    await expect(resolveApiBase(appPage)).resolves.toBe('http://127.0.0.1:19702')
    expect(post).toHaveBeenCalledWith({ call: 'App.APIBaseURL' })
  })

  it.each([
    ['no bridge, page over http', null, httpPage, 'http://127.0.0.1:40123'],
    [
      'bridge fails, page over http',
      async () => {
        throw new Error('gone')
      },
      httpPage,
      'http://127.0.0.1:40123',
    ],
    ['bridge answers empty, custom scheme', async () => '', appPage, 'http://127.0.0.1:19701'],
    [
      'bridge fails, custom scheme',
      async () => {
        throw new Error('gone')
      },
      appPage,
      'http://127.0.0.1:19701',
    ],
  ])('%s', async (_name, post, page, expected) => {
    if (post) bridge(post)
    else vi.stubGlobal('window', {})
    await expect(resolveApiBase(page)).resolves.toBe(expected)
  })

  it('asks the bridge once for every request and the start together', async () => {
    vi.resetModules()
    const { apiBaseReady } = await import('@/api/base')
    const post = vi.fn(async () => 'http://127.0.0.1:19702')
    bridge(post)
    const answers = await Promise.all([apiBaseReady(), apiBaseReady(), apiBaseReady()])
    expect(answers).toEqual(Array(3).fill('http://127.0.0.1:19702'))
    expect(post).toHaveBeenCalledTimes(1)
  })
})
