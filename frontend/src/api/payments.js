import { http } from './http'

export const listPayments = (params) => http.get('/api/payments', { params })
export const createPayment = (body) => http.post('/api/payments', body)
export const voidPayment = (id, reason) => http.post(`/api/payments/${id}/void`, { reason })
