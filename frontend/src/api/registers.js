import { http } from './http'

// Each register whole, class by class, for its print view.
export const morningRegister = (params) => http.get('/api/registers/morning-checks', { params })
export const attendanceDayRegister = (params) => http.get('/api/registers/attendance-day', { params })
export const attendanceMonthRegister = (params) => http.get('/api/registers/attendance-month', { params })
export const arrearsRegister = (params) => http.get('/api/registers/arrears', { params })
