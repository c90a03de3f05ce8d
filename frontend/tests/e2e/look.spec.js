// Details of the frame that a user notices: the icon, lines, dialog titles,
// sizes, keyboard focus and repeated error toasts.
import { test, expect, ADMIN, login, toast } from './fixtures.js'

const style = (locator, ...names) => locator.evaluate((el, keys) => keys.map((k) => getComputedStyle(el)[k]), names)

async function openUserMenu(page, item) {
  await page.locator('.sd-user-box').click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: item }).click()
}

test.describe('frame details', () => {
  test('the host page names the product icon and the server serves it', async ({ page, server }) => {
    const failed = []
    page.on('response', (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.url()}`))
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('heading', { name: '登录系统' }).waitFor()
    const href = await page.locator('link[rel="icon"]').getAttribute('href')
    const icon = await fetch(new URL(href, `${server.baseURL}/`))
    expect(icon.status).toBe(200)
    expect(icon.headers.get('content-type')).toBe('image/svg+xml')
    expect((await icon.text()).startsWith('<svg')).toBe(true)
    expect(failed).toEqual([])
  })

  test('the line above the account link is dotted', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await expect(page.locator('.sd-login-foot')).toHaveCSS('border-top-style', 'dotted')
  })

  const boxes = [
    [
      'the default-account box',
      async (page, baseURL) => {
        await page.goto(`${baseURL}/#/login`)
        await page.getByRole('button', { name: '创建管理员账号' }).click()
      },
      '知道了',
    ],
    [
      'the logout confirmation',
      async (page, baseURL) => {
        await login(page, baseURL, ADMIN)
        await openUserMenu(page, '退出登录')
      },
      '取消',
    ],
  ]
  for (const [name, open, closeWith] of boxes) {
    test(`${name} has the dialogs' title weight and border`, async ({ page, server }) => {
      await open(page, server.baseURL)
      const box = page.locator('.el-message-box')
      await expect(box.locator('.el-message-box__title')).toHaveCSS('font-weight', '600')
      expect(await style(box.locator('.el-message-box__header'), 'borderBottomStyle', 'borderBottomWidth')).toEqual([
        'solid',
        '1px',
      ])
      await box.getByRole('button', { name: closeWith }).click()
      await expect(box).toBeHidden()
    })
  }

  test('header and sidebar measure 60 and 212 px with their borders', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    expect((await page.locator('.sd-header').boundingBox()).height).toBe(60)
    expect((await page.locator('.sd-sidebar').boundingBox()).width).toBe(212)
  })

  test('keyboard: the account field has focus, Enter submits the password dialog', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await expect(page.getByPlaceholder('请输入账号')).toBeFocused()
    await page.keyboard.type(ADMIN.username)
    await page.keyboard.press('Tab')
    await page.keyboard.type(ADMIN.password)
    await page.keyboard.press('Enter')
    await expect(page).toHaveURL(/#\/dashboard$/)

    await openUserMenu(page, '修改密码')
    const dialog = page.locator('.el-dialog', { hasText: '修改密码' })
    await dialog.getByPlaceholder('请输入原密码').fill('not-the-password')
    await dialog.getByPlaceholder('6—64 位').fill('newpass88')
    await dialog.getByPlaceholder('再次输入新密码').fill('newpass88')
    await dialog.getByPlaceholder('再次输入新密码').press('Enter')
    await expect(toast(page, '原密码不正确')).toBeVisible()
    await expect(dialog).toBeVisible()
  })

  test('repeated failed logins show one error toast, the latest', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByPlaceholder('请输入账号').fill(ADMIN.username)
    const password = page.getByPlaceholder('请输入密码')
    for (let i = 0; i < 5; i++) {
      await password.fill(`wrong-${i}`)
      await password.press('Enter')
      await expect(page.locator('.sd-login-submit')).not.toHaveClass(/is-loading/)
    }
    const errors = page.locator('.el-message--error')
    await expect(errors).toHaveCount(1)
    await expect(errors).toContainText('账号已锁定')
  })
})
