import { http } from './http'

export const listChildren = (params) => http.get('/api/children', { params })
export const getChild = (id) => http.get(`/api/children/${id}`)
export const createChild = (body) => http.post('/api/children', body)
export const updateChild = (id, body) => http.put(`/api/children/${id}`, body)
export const deleteChild = (id) => http.delete(`/api/children/${id}`)

// A workbook's bytes as the body: "preview" reads it, "all" and "valid" import.
export const importChildren = (file, mode) =>
  http.post('/api/children/import', file, {
    params: { mode },
    headers: { 'Content-Type': 'application/octet-stream' },
    timeout: 60000,
  })
