import { http } from './http'

export const listLogs = (params) => http.get('/api/logs', { params })
