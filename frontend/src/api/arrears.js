import { http } from './http'

export const listArrears = (params) => http.get('/api/payments/arrears', { params })
