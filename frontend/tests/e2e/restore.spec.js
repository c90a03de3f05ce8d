import { execFileSync } from 'node:child_process'
import { rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { test, expect, ADMIN, api, login, toast } from './fixtures.js'

const python = process.env.SPROUTDESK_PYTHON || '/usr/bin/python3'

// Forgets every copy, so that the next start takes the day's copy anew: the
// morning's copy of yesterday's data.
function forgetCopies(dataDir) {
  const db = join(dataDir, 'data', 'sproutdesk.db')
  execFileSync(python, [
    '-c',
    'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("DELETE FROM backup_index"); c.commit()',
    db,
  ])
  rmSync(join(dirname(db), '..', 'backups'), { recursive: true, force: true })
}

async function waitForCopies(baseURL, token, count) {
  await expect.poll(async () => (await api(baseURL, 'GET', '/api/backups', undefined, token)).total).toBe(count)
}

test('a deleted child comes back with the morning copy, after a new login', async ({ page, servers }) => {
  // Yesterday: a class and a child.
  const first = await servers.start()
  let token = (await api(first.baseURL, 'POST', '/api/auth/login', ADMIN)).token
  const klass = await api(
    first.baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  await api(
    first.baseURL,
    'POST',
    '/api/children',
    {
      name: '李小红',
      gender: '女',
      birthday: '2021-05-06',
      class_id: klass.id,
      entry_date: '2024-09-01',
      guardian: '李妈妈',
      phone: '13800138000',
      relation: '母亲',
      status: '在园',
    },
    token,
  )
  await first.stop()
  forgetCopies(first.dataDir)

  // This morning: the start takes the day's copy; then the child is deleted by mistake.
  const server = await servers.start()
  token = (await api(server.baseURL, 'POST', '/api/auth/login', ADMIN)).token
  await waitForCopies(server.baseURL, token, 1)
  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/children`)
  const box = page.locator('.el-message-box')
  await page.locator('.el-table__body-wrapper').getByText('删除').first().click()
  await box.getByRole('button', { name: '确认删除' }).click()
  await expect(page.getByText('共 0 名幼儿')).toBeVisible()

  await page.goto(`${server.baseURL}/#/settings`)
  const card = page.locator('.sd-backup-card')
  const row = card.locator('.el-table__row').first()
  await expect(row).toContainText(/sproutdesk_\d{8}\.db/)
  const copiedAt = (await row.locator('td').first().textContent()).trim()

  // Cancelled once, then confirmed.
  await row.getByText('恢复').click()
  await expect(box.locator('.el-message-box__title')).toHaveText('恢复确认')
  await expect(box).toContainText(`确认将数据恢复到 ${copiedAt} 的备份`)
  await expect(box).toContainText('恢复前会先将当前数据另存为一份备份。')
  await box.getByRole('button', { name: '取消' }).click()
  await expect(box).toBeHidden()
  await row.getByText('恢复').click()
  await box.getByRole('button', { name: '确认恢复' }).click()
  await expect(toast(page, '数据已恢复，请重新登录')).toBeVisible()
  await expect(page).toHaveURL(/#\/login$/)

  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/children`)
  await expect(page.getByText('共 1 名幼儿')).toBeVisible()
  await expect(page.locator('.el-table__body-wrapper')).toContainText('李小红')

  // The current data was kept as a copy first: listed above the morning's.
  await page.goto(`${server.baseURL}/#/settings`)
  const rows = card.locator('.el-table__row')
  await expect(rows).toHaveCount(2)
  await expect(rows.first()).toContainText(/sproutdesk_\d{8}_\d{6}\.db/)
})

// A quarter of a gigabyte of content: a restore takes seconds.
function enlarge(dataDir) {
  const db = join(dataDir, 'data', 'sproutdesk.db')
  execFileSync(python, [
    '-c',
    'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE filler (b BLOB)"); c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) INSERT INTO filler SELECT zeroblob(65536) FROM n"); c.commit()',
    db,
  ])
}

test('a long restore shows how far it has got, then leads to the login', async ({ page, servers }) => {
  const first = await servers.start()
  await first.stop()
  enlarge(first.dataDir)
  forgetCopies(first.dataDir)
  const server = await servers.start()
  const token = (await api(server.baseURL, 'POST', '/api/auth/login', ADMIN)).token
  await waitForCopies(server.baseURL, token, 1)

  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/settings`)
  const row = page.locator('.sd-backup-card .el-table__row').first()
  await row.getByText('恢复').click()
  await page.locator('.el-message-box').getByRole('button', { name: '确认恢复' }).click()

  const dialog = page.locator('.sd-job-dialog')
  await expect(dialog).toBeVisible()
  await expect(dialog.locator('.el-dialog__title')).toHaveText('正在恢复数据')
  await expect(dialog.locator('.el-dialog__headerbtn')).toHaveCount(0) // no way to close it
  await page.keyboard.press('Escape')
  await page.mouse.click(5, 5) // beside the dialog
  await expect(dialog).toBeVisible()
  // The bar moves: several different values on the way.
  const values = new Set()
  const bar = dialog.getByRole('progressbar')
  while (values.size < 3 && (await dialog.isVisible())) {
    const now = await bar.getAttribute('aria-valuenow').catch(() => null)
    if (now !== null) values.add(Number(now))
    await page.waitForTimeout(50)
  }
  expect(values.size).toBeGreaterThanOrEqual(3)
  await expect(toast(page, '数据已恢复，请重新登录')).toBeVisible({ timeout: 60_000 })
  await expect(page).toHaveURL(/#\/login$/)
})
