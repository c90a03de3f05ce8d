import { http } from './http'

// Drop-down choices; a failed read leaves the caller's list empty.
export const classOptions = () => http.get('/api/options/classes')
export const childOptions = (keyword = '') => http.get('/api/options/children', { params: { keyword } })
