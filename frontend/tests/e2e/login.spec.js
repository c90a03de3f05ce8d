import { test, expect, ADMIN, login, toast } from './fixtures.js'

test.describe('login page', () => {
  test('the seeded principal logs in and lands on the dashboard', async ({ page, server }) => {
    await page.goto(server.baseURL)
    await expect(page).toHaveURL(/#\/login$/)
    await expect(page).toHaveTitle('芽园台 Sproutdesk')
    await page.getByPlaceholder('请输入账号').fill(`  ${ADMIN.username} `)
    await page.getByPlaceholder('请输入密码').fill(ADMIN.password)
    await page.getByPlaceholder('请输入密码').press('Enter')

    await expect(page).toHaveURL(/#\/dashboard$/)
    await expect(toast(page, '登录成功')).toBeVisible()
    await expect(page.locator('.sd-header-name')).toHaveText('工作台')
    await expect(page.locator('.sd-page-title')).toHaveText('工作台')
    await expect(page.locator('.sd-avatar')).toHaveText('园')
    await expect(page.locator('.sd-user-role')).toHaveText('园长')
    const stored = await page.evaluate(() => [
      localStorage.getItem('sd_token'),
      JSON.parse(localStorage.getItem('sd_user')),
    ])
    expect(stored[0]).toMatch(/^[0-9a-f]{48}$/)
    expect(stored[1]).toMatchObject({ username: 'admin', role: 'principal', role_name: '园长' })
  })

  test('refuses empty fields and a wrong password', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('button', { name: '登 录' }).click()
    await expect(page.getByText('请输入登录账号')).toBeVisible()
    await expect(page.getByText('请输入登录密码')).toBeVisible()

    await page.getByPlaceholder('请输入账号').fill(ADMIN.username)
    await page.getByPlaceholder('请输入密码').fill('wrong-password')
    await page.getByRole('button', { name: '登 录' }).click()
    await expect(toast(page, '账号或密码错误')).toBeVisible()
    await expect(page).toHaveURL(/#\/login$/)
    expect(await page.evaluate(() => localStorage.getItem('sd_token'))).toBeNull()
  })

  test('follows the redirect parameter after login', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login?redirect=/notices`)
    await page.getByPlaceholder('请输入账号').fill(ADMIN.username)
    await page.getByPlaceholder('请输入密码').fill(ADMIN.password)
    await page.getByRole('button', { name: '登 录' }).click()
    await expect(page).toHaveURL(/#\/notices$/)
    await expect(page.locator('.sd-header-name')).toHaveText('通知公告')
  })

  test('tells the default account with the configured password', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('button', { name: '创建管理员账号' }).click()
    const box = page.locator('.el-message-box')
    await expect(box.locator('.el-message-box__title')).toHaveText('默认管理员账号')
    await expect(box).toContainText(
      `系统首次启动已自动创建园长账号：admin，初始密码：${ADMIN.password}。请在登录后前往「用户管理」修改密码。`,
    )
    await box.getByRole('button', { name: '知道了' }).click()
    await expect(box).toBeHidden()
  })

  test('stays open to a logged-in user', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/login`)
    await expect(page.getByRole('heading', { name: '登录系统' })).toBeVisible()
  })
})
