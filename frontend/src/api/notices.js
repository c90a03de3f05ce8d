import { http } from './http'

export const listNotices = (params) => http.get('/api/notices', { params })
export const createNotice = (body) => http.post('/api/notices', body)
export const pinNotice = (id, pinned) => http.put(`/api/notices/${id}/pin`, { pinned })
export const voidNotice = (id) => http.put(`/api/notices/${id}/void`)
