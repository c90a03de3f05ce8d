import { http } from './http'

export const listBackups = (params) => http.get('/api/backups', { params })
export const createBackup = () => http.post('/api/backups')
export const backupMeta = () => http.get('/api/backups/meta')
export const openBackupDir = () => http.post('/api/backups/open-dir')
// A restore of a large database takes longer than the client's usual limit.
export const restoreBackup = (id) => http.post(`/api/backups/${id}/restore`, null, { timeout: 600000 })
// How far a copy or a restore has got; asked for quietly, several times a second.
export const backupProgress = () => http.get('/api/backups/progress', { quiet: true, timeout: 5000 })
