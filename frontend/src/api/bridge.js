// The desktop window registers a message handler that answers the page's
// calls; in a plain browser it is absent. Every failure reads as "no answer".
const BRIDGE_TIMEOUT_MS = 3000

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

export async function callBridge(call) {
  try {
    const handler = bridgeHandler()
    if (!handler) return ''
    let timer
    const timeout = new Promise((resolve) => {
      timer = setTimeout(() => resolve(''), BRIDGE_TIMEOUT_MS)
    })
    const reply = await Promise.race([handler.postMessage({ call }), timeout])
    clearTimeout(timer)
    return typeof reply === 'string' ? reply.trim() : ''
  } catch {
    return ''
  }
}

export function bridgeApiBaseURL() {
  return callBridge('App.APIBaseURL')
}
