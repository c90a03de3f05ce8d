import { http } from './http'

export const listFollowups = (params) => http.get('/api/health-followups', { params })
export const saveFollowup = (attId, body) => http.put(`/api/health-followups/${attId}`, body)
export const healthAlerts = () => http.get('/api/health-alerts')
export const handleHealthAlert = (id, note) => http.post(`/api/health-alerts/${id}/handle`, { note })
export const fetchAlertThresholds = () => http.get('/api/health-alerts/thresholds')
export const saveAlertThresholds = (body) => http.put('/api/health-alerts/thresholds', body)
