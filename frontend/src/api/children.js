import { http } from './http'

export const listChildren = (params) => http.get('/api/children', { params })
export const getChild = (id) => http.get(`/api/children/${id}`)
export const createChild = (body) => http.post('/api/children', body)
export const updateChild = (id, body) => http.put(`/api/children/${id}`, body)
export const deleteChild = (id) => http.delete(`/api/children/${id}`)
