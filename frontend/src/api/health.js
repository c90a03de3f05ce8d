import { http } from './http'

export const listFollowups = (params) => http.get('/api/health-followups', { params })
export const saveFollowup = (attId, body) => http.put(`/api/health-followups/${attId}`, body)
export const healthAlerts = () => http.get('/api/health-alerts')
export const handleHealthAlert = (id, note) => http.post(`/api/health-alerts/${id}/handle`, { note })
