import { serverMode } from '@/api/recovery'

// Asked once per page load: while the server is in recovery mode its page
// replaces every screen; a restore that ends the mode says so here.
let known = null // null: not asked yet
let asked = null

export function inRecovery() {
  asked ??= serverMode()
    .then((mode) => (known = mode === 'recovery'))
    .catch(() => (known = false))
  return asked
}

export const recoveryKnown = () => known

export function recoveryEnded() {
  known = false
  asked = Promise.resolve(false)
}
