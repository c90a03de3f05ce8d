import { http } from './http'

export const attendanceRoster = (params) => http.get('/api/attendance/roster', { params })
export const checkIn = (childId) => http.post('/api/attendance/check-in', { child_id: childId })
export const checkOut = (body) => http.post('/api/attendance/check-out', body)
export const registerLeave = (childId, leaveType) =>
  http.post('/api/attendance/leave', { child_id: childId, leave_type: leaveType })
export const listAttendance = (params) => http.get('/api/attendance', { params })
export const attendanceSummary = (params) => http.get('/api/attendance/summary', { params })
