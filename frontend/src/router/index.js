import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes'
import { session, ensureProfile, isPrincipal } from '@/stores/session'

export const router = createRouter({
  history: createWebHashHistory(),
  routes,
})

// The login page stays open to a logged-in user on purpose: it is how an
// account is switched.
router.beforeEach(async (to) => {
  if (to.meta.public) return true
  if (!session.token) return '/login'
  if (!(await ensureProfile())) return '/login'
  if (to.meta.principal && !isPrincipal()) return '/dashboard'
  return true
})
