import { http } from './http'

export const listBackups = (params) => http.get('/api/backups', { params })
export const createBackup = () => http.post('/api/backups')
export const backupMeta = () => http.get('/api/backups/meta')
export const openBackupDir = () => http.post('/api/backups/open-dir')
