import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { test, expect, ADMIN, childInClass, login } from './fixtures.js'

const python = process.env.SPROUTDESK_PYTHON || '/usr/bin/python3'

// Overwrites bytes of the child table's page, which no start reads.
function damageChildPage(dataDir) {
  const script = `
import sqlite3, sys
path = sys.argv[1]
c = sqlite3.connect(path)
page = c.execute("SELECT rootpage FROM sqlite_master WHERE name = 'child'").fetchone()[0]
size = c.execute("PRAGMA page_size").fetchone()[0]
c.close()
with open(path, "r+b") as f:
    f.seek((page - 1) * size + 8)
    f.write(b"\\x7f" * 64)
`
  execFileSync(python, ['-c', script, join(dataDir, 'data', 'sproutdesk.db')])
}

test('the principal is told on every screen of damage the background check found', async ({ page, servers }) => {
  const first = await servers.start()
  await childInClass(first.baseURL)
  await first.stop()
  damageChildPage(first.dataDir)

  // The start reads no page of the child table; the check after the day's copy does.
  const server = await servers.start()
  await login(page, server.baseURL, ADMIN)
  const banner = page.locator('.sd-integrity-banner')
  // The check may end after the login: the screen asks again when it is opened.
  await expect
    .poll(async () => {
      await page.reload()
      return banner.waitFor({ timeout: 2000 }).then(
        () => true,
        () => false,
      )
    })
    .toBe(true)
  await expect(banner).toHaveText('数据库文件检测到损坏，请尽快从备份恢复')
  await page.goto(`${server.baseURL}/#/notices`)
  await expect(banner).toBeVisible()
})
