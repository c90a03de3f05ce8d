import { http } from './http'

export const fetchDashboard = () => http.get('/api/dashboard')
