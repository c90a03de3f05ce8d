import { AxiosError } from 'axios'
import { http } from '@/api/http'

// Answers the client's requests from `reply(config)` => { status, data, headers }.
// Returns the list of requests seen.
export function fakeServer(reply) {
  const seen = []
  http.defaults.adapter = async (config) => {
    seen.push(config)
    const { status = 200, data = null, headers = {}, error } = await reply(config)
    if (error) throw new AxiosError(error, error, config)
    const response = { status, statusText: String(status), data, headers, config }
    if (status >= 200 && status < 300) return response
    throw new AxiosError(`status ${status}`, AxiosError.ERR_BAD_RESPONSE, config, null, response)
  }
  return seen
}
