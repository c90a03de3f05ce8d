import { http } from './http'

export const attendanceRoster = (params) => http.get('/api/attendance/roster', { params })
export const checkIn = (childId) => http.post('/api/attendance/check-in', { child_id: childId })
export const checkOut = (body) => http.post('/api/attendance/check-out', body)
// symptom and diagnosis go with sick leave only.
export const registerLeave = (childId, leaveType, { symptom = '', diagnosis = '' } = {}) =>
  http.post('/api/attendance/leave', { child_id: childId, leave_type: leaveType, symptom, diagnosis })
export const listAttendance = (params) => http.get('/api/attendance', { params })
export const attendanceSummary = (params) => http.get('/api/attendance/summary', { params })
