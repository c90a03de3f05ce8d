import { http } from './http'

export const listPayments = (params) => http.get('/api/payments', { params })
export const createPayment = (body) => http.post('/api/payments', body)
export const voidPayment = (id, reason) => http.post(`/api/payments/${id}/void`, { reason })
// Each call is a print: the first gives the receipt its number, later ones count.
export const printReceipt = (id) => http.post(`/api/payments/${id}/receipt`, {})
export const printMonthReceipt = (childId, period) => http.post('/api/payments/receipts', { child_id: childId, period })
