import { http } from './http'

// Fee plans: who owes each item ("全员" / "选报"), the enrolments of the
// "选报" items and the daily refund for leave; amounts travel in fen.
export const listFeePlans = () => http.get('/api/fee-plans')
export const updateFeePlan = (itemId, body) => http.put(`/api/fee-plans/${itemId}`, body)
export const listEnrolments = (itemId, params) => http.get(`/api/fee-plans/${itemId}/enrolments`, { params })
export const enrolChildren = (itemId, body) => http.post(`/api/fee-plans/${itemId}/enrolments`, body)
export const withdrawChildren = (itemId, childIds) =>
  http.post(`/api/fee-plans/${itemId}/enrolments/remove`, { child_ids: childIds })
export const childFeeItems = (childId) => http.get(`/api/fee-plans/children/${childId}`)
export const listRefunds = (params) => http.get('/api/fee-refunds', { params })
