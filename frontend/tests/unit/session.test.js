import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { session, setSession, clearSession, ensureProfile, isPrincipal, login, logout } from '@/stores/session'
import { fakeServer } from './fakeServer'

const principal = { id: 1, username: 'admin', real_name: '园长', role: 'principal', class_id: 0, role_name: '园长' }
const teacher = { ...principal, id: 2, username: 't01', role: 'teacher', class_id: 3, role_name: '老师' }
const ok = (data) => ({ data: { code: 0, message: 'ok', data } })

beforeEach(() => {
  clearSession()
  session.ready = false
})

describe('session store', () => {
  it('login stores token and user and is confirmed', async () => {
    const seen = fakeServer(() => ok({ token: 'tok', user: teacher }))
    await login('t01', ' pw ')
    expect(JSON.parse(seen[0].data)).toEqual({ username: 't01', password: ' pw ' })
    expect(session).toMatchObject({ token: 'tok', user: teacher, ready: true })
    expect(localStorage.getItem('sd_token')).toBe('tok')
    expect(JSON.parse(localStorage.getItem('sd_user'))).toEqual(teacher)
    expect(isPrincipal()).toBe(false)
  })

  it('logout clears the session even when the server fails', async () => {
    setSession('tok', principal)
    fakeServer(() => ({ error: 'ERR_NETWORK' }))
    await logout()
    expect(session.token).toBe('')
    expect(session.user).toBeNull()
    expect(localStorage.getItem('sd_token')).toBeNull()
  })

  it('ensureProfile without a token reports false without asking', async () => {
    const seen = fakeServer(() => ok({ user: principal }))
    await expect(ensureProfile()).resolves.toBe(false)
    expect(session.ready).toBe(true)
    expect(seen).toHaveLength(0)
  })

  it('ensureProfile confirms a stored token once and keeps the fresh user', async () => {
    setSession('tok', teacher)
    const seen = fakeServer(() => ok({ user: principal }))
    await expect(ensureProfile()).resolves.toBe(true)
    await expect(ensureProfile()).resolves.toBe(true)
    expect(seen).toHaveLength(1)
    expect(isPrincipal()).toBe(true)
    expect(JSON.parse(localStorage.getItem('sd_user'))).toEqual(principal)
  })

  // In the window the program tells whether it holds the stored token's
  // session; only when it cannot say does the server get asked.
  describe('with the window bridge', () => {
    afterEach(() => vi.unstubAllGlobals())
    it.each([
      ['ended: no request, the session is cleared', async () => 'ended', 0, false],
      ['live: the server confirms it', async () => 'live', 1, true],
      [
        'no answer: the server is asked',
        async () => {
          throw new Error('gone')
        },
        1,
        true,
      ],
    ])('%s', async (_name, answer, requests, kept) => {
      const post = vi.fn(answer)
      vi.stubGlobal('window', { webkit: { messageHandlers: { sproutdesk: { postMessage: post } } } })
      setSession('tok', teacher)
      const seen = fakeServer(() => ok({ user: teacher }))
      await expect(ensureProfile()).resolves.toBe(kept)
      expect(post).toHaveBeenCalledWith({ call: 'App.SessionState', token: 'tok' })
      expect(seen).toHaveLength(requests)
      expect(session.token).toBe(kept ? 'tok' : '')
    })
  })

  it('ensureProfile clears a token the server no longer knows', async () => {
    setSession('stale', principal)
    fakeServer(() => ({ status: 401, data: { code: 40100, message: '登录已过期，请重新登录' } }))
    await expect(ensureProfile()).resolves.toBe(false)
    expect(session).toMatchObject({ token: '', user: null, ready: true })
    expect(localStorage.getItem('sd_user')).toBeNull()
  })
})
