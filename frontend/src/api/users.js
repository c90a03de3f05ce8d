import { http } from './http'

export const listUsers = (params) => http.get('/api/users', { params })
export const createUser = (body) => http.post('/api/users', body)
export const resetUserPassword = (id, newPassword) =>
  http.post(`/api/users/${id}/reset-password`, { new_password: newPassword })
