import { test, expect, ADMIN, createTeacher, login, toast } from './fixtures.js'

const principalItems = ['班级管理', '收费登记', '用户管理', '操作日志']
const everyItem = [
  '工作台',
  '幼儿档案',
  '班级管理',
  '晨检管理',
  '接送考勤',
  '通知公告',
  '收费登记',
  '用户管理',
  '操作日志',
]

test.describe('navigation guard', () => {
  test('sends a visitor without a session to the login page', async ({ page, server }) => {
    for (const hash of ['#/nothing', '#/dashboard', '#/fees', '#/']) {
      await page.goto(`${server.baseURL}/${hash}`)
      await expect(page, hash).toHaveURL(/#\/login$/)
    }
  })

  test('gives the principal every screen and unknown addresses the dashboard', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    await expect(page.locator('.sd-menu-item')).toHaveText(everyItem)
    await expect(page.locator('.sd-menu-caption')).toHaveText(['经营总览', '园务管理', '财务与系统'])

    await page.goto(`${server.baseURL}/#/nothing`)
    await expect(page).toHaveURL(/#\/dashboard$/)
    await page.goto(`${server.baseURL}/#/fees`)
    await expect(page.locator('.sd-header-name')).toHaveText('收费登记')

    await page.locator('.sd-menu-item', { hasText: '幼儿档案' }).click()
    await expect(page).toHaveURL(/#\/children$/)
    await expect(page.locator('.sd-menu-item.active')).toHaveText('幼儿档案')
    await expect(page.locator('.sd-page-title')).toHaveText('幼儿档案')
  })

  test('keeps principal-only screens from a teacher', async ({ page, server }) => {
    const teacher = await createTeacher(server.baseURL)
    await login(page, server.baseURL, teacher)
    await expect(page.locator('.sd-menu-item')).toHaveText(everyItem.filter((it) => !principalItems.includes(it)))
    // Every item of the finance group is principal-only, so the group goes too.
    await expect(page.locator('.sd-menu-caption')).toHaveText(['经营总览', '园务管理'])
    await expect(page.locator('.sd-user-name')).toHaveText(teacher.real_name)
    await expect(page.locator('.sd-user-role')).toHaveText('老师')

    for (const hash of ['#/fees', '#/classes', '#/settings', '#/logs']) {
      await page.goto(`${server.baseURL}/#/morning`)
      await expect(page).toHaveURL(/#\/morning$/)
      await page.goto(`${server.baseURL}/${hash}`)
      await expect(page, hash).toHaveURL(/#\/dashboard$/)
    }
  })

  test('a token from an earlier run of the program leads to the login page', async ({ page, servers }) => {
    const first = await servers.start()
    await login(page, first.baseURL, ADMIN)
    const stored = await page.evaluate(() => ({
      token: localStorage.getItem('sd_token'),
      user: localStorage.getItem('sd_user'),
    }))
    await first.stop()

    const second = await servers.start()
    await page.goto(`${second.baseURL}/#/login`)
    // Store the old session, then open the dashboard as a fresh page load
    // (a plain hash change would let the running router answer first).
    await page.evaluate(({ token, user }) => {
      localStorage.setItem('sd_token', token)
      localStorage.setItem('sd_user', user)
      history.replaceState(null, '', '#/dashboard')
    }, stored)
    const profile = page.waitForResponse((res) => res.url().endsWith('/api/auth/profile'))
    await page.reload()
    expect((await profile).status()).toBe(401)

    await expect(page).toHaveURL(/#\/login$/)
    // Quietly: every start would otherwise greet the user with an error.
    await page.getByRole('heading', { name: '登录系统' }).waitFor()
    await page.waitForTimeout(500)
    expect(await page.locator('.el-message').count()).toBe(0)
    expect(await page.evaluate(() => [localStorage.getItem('sd_token'), localStorage.getItem('sd_user')])).toEqual([
      null,
      null,
    ])
  })

  test('a session that ends while in use says so on the way to the login page', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    const token = await page.evaluate(() => localStorage.getItem('sd_token'))
    await fetch(`${server.baseURL}/api/auth/logout`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } })
    await page.locator('.sd-sidebar').getByText('通知公告').click()
    await expect(page).toHaveURL(/#\/login$/)
    // The screen's calls fail together: one toast replaces the other.
    await expect(toast(page, '登录已过期，请重新登录').last()).toBeVisible()
  })
})
