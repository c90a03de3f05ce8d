import { http } from './http'

export function fetchAbout() {
  return http.get('/api/about')
}
