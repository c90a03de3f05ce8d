// How far a copy or a restore has got, for the one dialog that shows it.
// The screen that starts the work follows it until its own request ends; a
// screen whose request is held for long looks whether a restore is the
// cause, and then follows it until it ends.
import { reactive } from 'vue'
import { backupProgress } from '@/api/backups'
import { watchSlowRequests } from '@/api/http'
import { isPrincipal } from './session'

const POLL_MS = 250
const ENDED_SHOWN_MS = 800

export const job = reactive({ visible: false, kind: '', stage: '', percent: 0, ended: false })

let following = 0 // one more for each follow, so that a stale loop stops

const pause = (ms) => new Promise((done) => setTimeout(done, ms))

async function look() {
  try {
    return await backupProgress()
  } catch {
    return null
  }
}

function show(kind) {
  Object.assign(job, { visible: true, kind, stage: '', percent: 0, ended: false })
  return ++following
}

function take(now) {
  job.kind = now.kind || job.kind
  job.stage = now.stage
  job.percent = Math.max(job.percent, now.percent)
}

async function hideSoon(mine) {
  await pause(ENDED_SHOWN_MS)
  if (mine === following) job.visible = false
}

// The work of this screen's own request: the dialog stays until finish().
export function startJob(kind) {
  const mine = show(kind)
  ;(async () => {
    while (mine === following && !job.ended) {
      const now = await look()
      if (mine !== following || job.ended) break
      if (now?.running) take(now)
      await pause(POLL_MS)
    }
  })()
  return async function finish(succeeded) {
    if (mine !== following) return
    if (!succeeded) {
      job.visible = false
      ++following
      return
    }
    Object.assign(job, { ended: true, percent: 100 })
    await hideSoon(mine)
  }
}

// A request of this page has waited long: a restore may hold it.
async function noticeSlowRequest() {
  if (job.visible || !isPrincipal()) return
  const first = await look()
  if (!first?.running || first.kind !== 'restore' || job.visible) return
  const mine = show(first.kind)
  take(first)
  for (;;) {
    await pause(POLL_MS)
    if (mine !== following) return
    const now = await look()
    if (!now?.running) break // done, or its end took the sessions with it
    take(now)
  }
  Object.assign(job, { ended: true, percent: 100 })
  await hideSoon(mine)
}

watchSlowRequests(noticeSlowRequest)
