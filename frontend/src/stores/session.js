// The one session store shared by all screens. `ready` says whether the
// stored user has been confirmed with the server during this page's life.
import { reactive } from 'vue'
import * as authApi from '@/api/auth'
import { bridgeSessionState } from '@/api/bridge'
import { readToken, readUser, writeSession, writeUser, removeSession } from './storage'

export const session = reactive({
  token: readToken(),
  user: readUser(),
  ready: false,
})

export function isPrincipal() {
  return session.user?.role === 'principal'
}

export function setSession(token, user) {
  session.token = token
  session.user = user
  writeSession(token, user)
}

export function clearSession() {
  session.token = ''
  session.user = null
  removeSession()
}

export async function login(username, password) {
  const data = await authApi.login(username, password)
  setSession(data.token, data.user)
  session.ready = true
  return data
}

export async function logout() {
  try {
    await authApi.logout()
  } catch {
    // The local session ends whatever the server says.
  }
  clearSession()
}

export async function ensureProfile() {
  if (!session.token) {
    session.ready = true
    return false
  }
  if (session.ready) return true
  try {
    if ((await bridgeSessionState(session.token)) === 'ended') throw new Error('session ended')
    const data = await authApi.fetchProfile()
    session.user = data.user
    writeUser(data.user)
    session.ready = true
    return true
  } catch {
    clearSession()
    session.ready = true
    return false
  }
}
