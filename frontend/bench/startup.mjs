// How soon the login form is drawn after a cold page load from the headless
// server, and what the first screen costs in bytes. A measurement, not a
// test: it prints figures and asserts nothing.
//   npm run bench:startup [-- ROUNDS]
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from '@playwright/test'
import config from '../playwright.config.js'
import { startServer } from '../tests/e2e/server.js'

const rounds = Number(process.argv[2]) || 10

// Runs in the page before any of its scripts: the time of the first frame
// drawn after the login form entered the document.
function watchLoginPaint() {
  new MutationObserver((_records, observer) => {
    if (!document.querySelector('.sd-login-form input')) return
    observer.disconnect()
    requestAnimationFrame(() => requestAnimationFrame(() => (window.__loginPainted = performance.now())))
  }).observe(document, { childList: true, subtree: true })
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const root = mkdtempSync(join(tmpdir(), 'sd-bench-'))
const server = await startServer(root, join(root, 'data'))
const browser = await chromium.launch(config.use.launchOptions)
try {
  const painted = []
  const firstPaints = []
  let resources = []
  for (let i = 0; i < rounds; i++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
    const page = await context.newPage()
    await page.addInitScript(watchLoginPaint)
    await page.goto(`${server.baseURL}/#/login`)
    await page.waitForFunction(() => window.__loginPainted)
    const m = await page.evaluate(() => ({
      painted: window.__loginPainted,
      firstPaint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0,
      resources: performance.getEntriesByType('resource').map((r) => ({
        name: r.name.split('/').pop(),
        transfer: r.transferSize,
        body: r.decodedBodySize,
      })),
    }))
    painted.push(m.painted)
    firstPaints.push(m.firstPaint)
    resources = m.resources
    await context.close()
  }
  console.log(`rounds: ${rounds}`)
  console.log(`first paint (loading state): median ${median(firstPaints).toFixed(0)} ms`)
  console.log(
    `login form drawn: median ${median(painted).toFixed(0)} ms, max ${Math.max(...painted).toFixed(0)} ms after navigation start`,
  )
  console.log('files of the login screen (transferred / unpacked bytes):')
  for (const r of resources) console.log(`  ${r.name}: ${r.transfer} / ${r.body}`)
} finally {
  await browser.close()
  await server.stop()
  rmSync(root, { recursive: true, force: true })
}
