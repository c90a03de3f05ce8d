import { http } from './http'

export const listClasses = (params) => http.get('/api/classes', { params })
export const createClass = (body) => http.post('/api/classes', body)
export const updateClass = (id, body) => http.put(`/api/classes/${id}`, body)
export const deleteClass = (id) => http.delete(`/api/classes/${id}`)
export const listClassChildren = (id, params) => http.get(`/api/classes/${id}/children`, { params })
