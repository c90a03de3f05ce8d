// The desktop window registers a message handler that answers the page's
// calls; in a plain browser it is absent. Every failure reads as "no answer".
const BRIDGE_TIMEOUT_MS = 3000
// The window answers the API address once its database is open and its
// server listens, which on a slow disk can take longer than other calls.
const API_BASE_TIMEOUT_MS = 30000

function bridgeHandler() {
  const handler = globalThis.window?.webkit?.messageHandlers?.sproutdesk
  return handler && typeof handler.postMessage === 'function' ? handler : null
}

export const hasBridge = () => bridgeHandler() !== null

// A call whose failure matters: rejects with the program's reason, no time
// limit (a large file takes its time).
export async function askBridge(call, args = {}) {
  const handler = bridgeHandler()
  if (!handler) throw new Error('no window bridge')
  return handler.postMessage({ call, ...args })
}

export async function callBridge(call, timeoutMs = BRIDGE_TIMEOUT_MS, args = {}) {
  try {
    const handler = bridgeHandler()
    if (!handler) return ''
    let timer
    const timeout = new Promise((resolve) => {
      timer = setTimeout(() => resolve(''), timeoutMs)
    })
    const reply = await Promise.race([handler.postMessage({ call, ...args }), timeout])
    clearTimeout(timer)
    return typeof reply === 'string' ? reply.trim() : ''
  } catch {
    return ''
  }
}

export function bridgeApiBaseURL() {
  return callBridge('App.APIBaseURL', API_BASE_TIMEOUT_MS)
}

// 'live' or 'ended' when the window's program can tell whether it holds the
// session of a stored token, '' when it cannot (no window, no answer): then
// only the server can. Sessions end with the program, so at each start the
// stored token's has ended, and the window says so without a request.
export function bridgeSessionState(token) {
  return callBridge('App.SessionState', API_BASE_TIMEOUT_MS, { token })
}
