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
  // first screen does not wait for the answer (a start draws without a
  // request): the start asks once it is drawn. Meanwhile no session is live.
  if (to.meta.recovery) return (await inRecovery()) ? true : '/login'
  if (recoveryKnown()) return '/recovery'
  if (to.meta.public) return true
  if (!session.token) return '/login'
  if (!(await ensureProfile())) return '/login'
  if (to.meta.principal && !isPrincipal()) return '/dashboard'
  return true
})
