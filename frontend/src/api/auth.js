import { http } from './http'

export function login(username, password) {
  return http.post('/api/auth/login', { username, password })
}

export function logout() {
  return http.post('/api/auth/logout')
}

// Asked once per page life, for the token stored by an earlier session.
export function fetchProfile() {
  return http.get('/api/auth/profile', { quietExpiry: true })
}

export function changePassword(oldPassword, newPassword) {
  return http.post('/api/auth/change-password', {
    old_password: oldPassword,
    new_password: newPassword,
  })
}
