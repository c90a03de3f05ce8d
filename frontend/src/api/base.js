import { bridgeApiBaseURL } from './bridge'

export const DEFAULT_API_BASE = 'http://127.0.0.1:19701'

// In the desktop window the bridge knows the port; the headless server
// serves the page and the API from one origin.
export async function resolveApiBase(loc = globalThis.location) {
  const fromBridge = await bridgeApiBaseURL()
  const overHttp = loc && /^https?:$/.test(loc.protocol)
  return fromBridge || (overHttp ? loc.origin : DEFAULT_API_BASE)
}

let resolving = null

// Asked once: by the first request, or by the start once the first screen is
// laid out, whichever comes first (asking shows the desktop window).
export function apiBaseReady() {
  resolving ??= resolveApiBase()
  return resolving
}
