import { http } from './http'

// Fee items; amounts travel in fen.
export const listFeeItems = () => http.get('/api/fee-items')
export const createFeeItem = (body) => http.post('/api/fee-items', body)
export const updateFeeItem = (id, body) => http.put(`/api/fee-items/${id}`, body)
export const deleteFeeItem = (id) => http.delete(`/api/fee-items/${id}`)
