import { http } from './http'

export const morningRoster = (params) => http.get('/api/morning-checks/roster', { params })
export const saveMorningBatch = (body) => http.post('/api/morning-checks/batch', body)
export const listMorningChecks = (params) => http.get('/api/morning-checks', { params })
