import { http } from './http'

// Whether the program is serving the recovery page (its data file cannot be
// used) rather than the API; asked quietly once at the start.
export const serverMode = () => http.get('/api/health', { quiet: true, timeout: 5000 }).then((d) => d?.status ?? 'ok')
export const recoveryState = () => http.get('/api/recovery', { quiet: true, timeout: 10000 })
// Copying a large copy into place and checking it takes longer than the client's usual limit.
export const restoreCopy = (fileName) =>
  http.post('/api/recovery/restore', { file_name: fileName }, { timeout: 600000 })
export const retryStart = () => http.post('/api/recovery/retry', null, { timeout: 600000 })
export const openRecoveryDir = () => http.post('/api/recovery/open-dir')
// Whether the background check found the database file damaged (the principal's).
export const integrityState = () => http.get('/api/integrity', { quiet: true })
