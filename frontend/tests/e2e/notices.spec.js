import { test, expect, ADMIN, api, login, toast } from './fixtures.js'

async function twoClassesAndATeacher(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const small = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  await api(baseURL, 'POST', '/api/classes', { name: '中一班', type: '中班', capacity: 30, status: 1 }, token)
  const teacher = { username: 'teacher01', password: 'teach123', real_name: '王老师' }
  await api(baseURL, 'POST', '/api/users', { ...teacher, role: 'teacher', class_id: small.id }, token)
  return { token, teacher }
}

test.describe('notices', () => {
  test('publish to one class, pin and void; a teacher of another class does not see it', async ({ page, server }) => {
    const { teacher } = await twoClassesAndATeacher(server.baseURL)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/notices`)
    await expect(page.getByText('暂无通知公告')).toBeVisible()

    const publish = async (title, scope) => {
      await page.getByRole('button', { name: '发布通知' }).click()
      const dialog = page.locator('.el-dialog', { hasText: '发布通知' })
      await dialog.getByPlaceholder('2—50 个字符').fill(title)
      if (scope) {
        await dialog.locator('.el-select').click()
        await page.locator('.el-select-dropdown__item:visible', { hasText: scope }).click()
      }
      await dialog.getByPlaceholder('请输入通知内容').fill(`${title}的内容\n第二行`)
      await dialog.getByRole('button', { name: '发布' }).click()
      await expect(toast(page, '通知已发布').last()).toBeVisible()
      await expect(dialog).toBeHidden()
    }
    await publish('全园开放日', '')
    await publish('中一班秋游', '中一班')

    const entries = page.locator('.sd-notice')
    await expect(entries).toHaveCount(2)
    await expect(entries.first()).toContainText('中一班秋游')
    await expect(entries.first()).toContainText('中一班')
    await expect(page.getByText('共 2 条通知')).toBeVisible()

    // Pinning brings the older one to the top.
    const openDay = entries.filter({ hasText: '全园开放日' })
    await openDay.getByText('置顶', { exact: true }).click()
    await expect(toast(page, '已置顶')).toBeVisible()
    await expect(entries.first()).toContainText('全园开放日')
    await expect(entries.first().locator('.el-tag', { hasText: '置顶' })).toBeVisible()

    const outing = entries.filter({ hasText: '中一班秋游' })
    await outing.getByText('作废', { exact: true }).click()
    const box = page.locator('.el-message-box')
    await expect(box).toContainText('确认作废通知「中一班秋游」？作废后仍保留记录。')
    await box.getByRole('button', { name: '确认作废' }).click()
    await expect(toast(page, '通知已作废')).toBeVisible()
    await expect(outing.locator('.el-tag', { hasText: '已作废' })).toBeVisible()
    await expect(outing.getByText('作废', { exact: true })).toBeHidden()

    // The detail keeps the line breaks.
    await openDay.locator('.sd-notice-title-text').click()
    const detail = page.locator('.el-dialog', { hasText: '全园开放日的内容' })
    await expect(detail.locator('.sd-notice-content')).toHaveText('全园开放日的内容\n第二行')
    await detail.locator('.el-dialog__headerbtn').click()

    // The teacher of 小一班 sees the kindergarten's notice only, and no controls.
    await page.evaluate(() => localStorage.clear())
    await login(page, server.baseURL, teacher)
    await page.goto(`${server.baseURL}/#/notices`)
    await expect(entries).toHaveCount(1)
    await expect(entries.first()).toContainText('全园开放日')
    await expect(page.getByRole('button', { name: '发布通知' })).toBeHidden()
    await expect(page.getByRole('button', { name: '导出Excel' })).toBeHidden()
    await expect(entries.first().locator('.el-tag', { hasText: '置顶' })).toBeVisible()
    await expect(page.locator('.sd-notice-actions')).toHaveCount(0)
  })
})
