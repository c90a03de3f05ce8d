import { bridgeApiBaseURL } from './bridge'

export const DEFAULT_API_BASE = 'http://127.0.0.1:19701'

let apiBase = DEFAULT_API_BASE

export function getApiBase() {
  return apiBase
}

// Called once before the app mounts. In the desktop window the bridge knows
// the port; the headless server serves the page and the API from one origin.
export async function resolveApiBase(loc = globalThis.location) {
  const fromBridge = await bridgeApiBaseURL()
  const overHttp = loc && /^https?:$/.test(loc.protocol)
  apiBase = fromBridge || (overHttp ? loc.origin : DEFAULT_API_BASE)
  return apiBase
}
