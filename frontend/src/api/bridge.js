// The desktop window registers a message handler that answers the page's
// calls; in a plain browser it is absent. Every failure reads as "no answer".
const BRIDGE_TIMEOUT_MS = 3000

export async function callBridge(call) {
  try {
    const handler = globalThis.window?.webkit?.messageHandlers?.sproutdesk
    if (!handler || typeof handler.postMessage !== 'function') return ''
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
