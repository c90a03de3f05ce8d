import { test, expect, ADMIN, login, toast } from './fixtures.js'

async function openUserMenu(page, item) {
  await page.locator('.sd-user-box').click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: item }).click()
}

test.describe('main layout', () => {
  test('logout asks first and returns to the login page', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    const box = page.locator('.el-message-box')

    await openUserMenu(page, '退出登录')
    await expect(box.locator('.el-message-box__title')).toHaveText('退出登录')
    await expect(box).toContainText('确认退出当前账号？')
    await box.getByRole('button', { name: '取消' }).click()
    await expect(box).toBeHidden()
    await expect(page).toHaveURL(/#\/dashboard$/)

    await openUserMenu(page, '退出登录')
    await box.getByRole('button', { name: '退出' }).click()
    await expect(page).toHaveURL(/#\/login$/)
    expect(await page.evaluate(() => [localStorage.getItem('sd_token'), localStorage.getItem('sd_user')])).toEqual([
      null,
      null,
    ])
    await page.goto(`${server.baseURL}/#/dashboard`)
    await expect(page).toHaveURL(/#\/login$/)
  })

  test('the password dialog checks, changes the password and opens empty', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    const dialog = page.locator('.el-dialog', { hasText: '修改密码' })
    const fields = {
      old: dialog.getByPlaceholder('请输入原密码'),
      next: dialog.getByPlaceholder('6—64 位'),
      confirm: dialog.getByPlaceholder('再次输入新密码'),
    }
    const submit = dialog.getByRole('button', { name: '确认修改' })

    await openUserMenu(page, '修改密码')
    await submit.click()
    await expect(dialog.getByText('请输入原密码', { exact: true }).last()).toBeVisible()
    await expect(dialog.getByText('请输入新密码')).toBeVisible()
    await expect(dialog.getByText('请再次输入新密码')).toBeVisible()

    await fields.old.fill('not-the-password')
    await fields.next.fill('12345')
    await fields.confirm.fill('123456')
    await submit.click()
    await expect(dialog.getByText('密码长度需为 6—64 位')).toBeVisible()
    await expect(dialog.getByText('两次输入的密码不一致')).toBeVisible()

    await fields.next.fill('newpass88')
    await fields.confirm.fill('newpass88')
    await submit.click()
    await expect(toast(page, '原密码不正确')).toBeVisible()
    await expect(dialog).toBeVisible()

    await dialog.getByRole('button', { name: '取消' }).click()
    await expect(dialog).toBeHidden()
    await openUserMenu(page, '修改密码')
    for (const field of Object.values(fields)) await expect(field).toHaveValue('')
    await expect(dialog.locator('.el-form-item__error')).toHaveCount(0)

    await fields.old.fill(ADMIN.password)
    await fields.next.fill('newpass88')
    await fields.confirm.fill('newpass88')
    await submit.click()
    await expect(toast(page, '密码修改成功')).toBeVisible()
    await expect(dialog).toBeHidden()
    await expect(page).toHaveURL(/#\/dashboard$/)

    await openUserMenu(page, '修改密码')
    for (const field of Object.values(fields)) await expect(field).toHaveValue('')
    await dialog.getByRole('button', { name: '取消' }).click()

    await openUserMenu(page, '退出登录')
    await page.locator('.el-message-box').getByRole('button', { name: '退出' }).click()
    await login(page, server.baseURL, { username: ADMIN.username, password: 'newpass88' })
  })

  test('the about dialog shows what the server reports', async ({ page, server }) => {
    const about = (await (await fetch(`${server.baseURL}/api/about`)).json()).data
    await login(page, server.baseURL, ADMIN)
    await page.getByText('关于我们').click()
    const dialog = page.locator('.el-dialog', { hasText: '产品标识' })
    await expect(dialog.locator('.el-dialog__title')).toHaveText('关于我们')
    await expect(dialog).toContainText(`版本 ${about.version} · 单机离线版`)
    const rows = [
      ['产品标识', 'sproutdesk'],
      ['开发单位', about.developer],
      ['联系电话', about.phone],
      ['技术栈', about.tech_stack],
      ['数据存储', '本地 SQLite（无需联网、无云端同步）'],
    ]
    await expect(dialog.locator('.el-descriptions__label')).toHaveText(rows.map((r) => r[0]))
    await expect(dialog.locator('.el-descriptions__content')).toHaveText(rows.map((r) => r[1]))
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await expect(dialog).toBeHidden()
  })

  test('the footer shows the maker on every page', async ({ page, server }) => {
    await page.goto(server.baseURL)
    const footer = page.locator('.sd-footer')
    await expect(footer).toHaveText(/芽园台研发团队\s*\|\s*联系电话：400-000-0000/)
    await login(page, server.baseURL, ADMIN)
    await expect(footer).toBeVisible()
  })
})
