// The two local-storage keys that carry a session across page loads.
export const TOKEN_KEY = 'sd_token'
export const USER_KEY = 'sd_user'

export function readToken() {
  return localStorage.getItem(TOKEN_KEY) || ''
}

export function readUser() {
  try {
    const user = JSON.parse(localStorage.getItem(USER_KEY) || 'null')
    return user && typeof user === 'object' ? user : null
  } catch {
    return null
  }
}

export function writeUser(user) {
  localStorage.setItem(USER_KEY, JSON.stringify(user))
}

export function writeSession(token, user) {
  localStorage.setItem(TOKEN_KEY, token)
  writeUser(user)
}

export function removeSession() {
  localStorage.removeItem(TOKEN_KEY)
  localStorage.removeItem(USER_KEY)
}
