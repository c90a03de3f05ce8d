import { http } from './http'

export const fetchKindergarten = () => http.get('/api/kindergarten')
export const saveKindergarten = (body) => http.put('/api/kindergarten', body)
