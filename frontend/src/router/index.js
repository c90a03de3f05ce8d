import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes'
import { session, ensureProfile, isPrincipal } from '@/stores/session'
import { inRecovery, recoveryKnown } from '@/stores/recovery'

export const router = createRouter({
  history: createWebHashHistory(),
  routes,
})

// The login page stays open to a logged-in user on purpose: it is how an
// account is switched.
router.beforeEach(async (to) => {
  // A data file that cannot be used: no screen but the recovery page. The
  // login page, the first screen of most starts, does not wait for the
  // answer (asking shows the desktop window): the start asks once it is drawn.
  if (to.meta.recovery) return (await inRecovery()) ? true : '/login'
  if (to.meta.public) return recoveryKnown() ? '/recovery' : true
  if (await inRecovery()) return '/recovery'
  if (!session.token) return '/login'
  if (!(await ensureProfile())) return '/login'
  if (to.meta.principal && !isPrincipal()) return '/dashboard'
  return true
})
