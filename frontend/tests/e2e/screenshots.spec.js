import { join } from 'node:path'
import { test, ADMIN, login } from './fixtures.js'

const dir = process.env.SD_SCREENSHOT_DIR

test.describe('screenshots at 1440 × 900', () => {
  test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
  test.use({ viewport: { width: 1440, height: 900 } })

  test('login page and main layout', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('heading', { name: '登录系统' }).waitFor()
    await page.screenshot({ path: join(dir, 'login.png') })

    await login(page, server.baseURL, ADMIN)
    await page.locator('.el-message').first().waitFor({ state: 'detached' })
    await page.screenshot({ path: join(dir, 'layout.png') })

    await page.getByText('关于我们').click()
    await page.locator('.el-dialog', { hasText: '产品标识' }).waitFor()
    await page.screenshot({ path: join(dir, 'about.png') })
  })
})

// The screens at the window's default and minimum sizes, with a little data.
for (const [width, height] of [[1440, 900], [1180, 720]]) {
  test.describe(`children and classes at ${width} × ${height}`, () => {
    test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
    test.use({ viewport: { width, height } })

    test('screens, the child dialog and the drawer', async ({ page, server }) => {
      const { api, adminToken, childBody } = await import('./fixtures.js')
      const token = await adminToken(server.baseURL)
      const a = await api(server.baseURL, 'POST', '/api/classes', { name: '小一班', type: '小班', capacity: 2, status: 1 }, token)
      await api(server.baseURL, 'POST', '/api/classes', { name: '大一班', type: '大班', capacity: 30, status: 0 }, token)
      for (const [name, extra] of [['张小明', { gender: '男', allergy: '花生' }], ['李小红', {}], ['王乐乐', { status: '离园' }]]) {
        await api(server.baseURL, 'POST', '/api/children', childBody(a.id, name, extra), token)
      }
      await login(page, server.baseURL, ADMIN)
      const shot = (name) => page.screenshot({ path: join(dir, `${name}-${width}x${height}.png`) })
      await page.goto(`${server.baseURL}/#/children`)
      await page.getByText('共 3 名幼儿').waitFor()
      await page.locator('.el-message').first().waitFor({ state: 'detached' })
      await shot('children')
      await page.getByRole('button', { name: '新增幼儿' }).click()
      await page.locator('.el-dialog', { hasText: '基础信息' }).waitFor()
      await page.waitForTimeout(400)
      await shot('child-dialog')
      await page.keyboard.press('Escape')
      await page.goto(`${server.baseURL}/#/classes`)
      await page.getByText('共 2 个班级').waitFor()
      await shot('classes')
      await page.locator('.el-table__fixed-right tr, .el-table__body-wrapper tr', { hasText: '小一班' }).getByText('幼儿清单').first().click()
      await page.locator('.el-drawer').getByText('共 3 人').waitFor()
      await page.waitForTimeout(400)
      await shot('class-drawer')
    })
  })
}

// Fees, notices, dashboard, settings and the log at both sizes.
for (const [width, height] of [[1440, 900], [1180, 720]]) {
  test.describe(`fees, notices, dashboard, settings and log at ${width} × ${height}`, () => {
    test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
    test.use({ viewport: { width, height } })

    test('the principal screens', async ({ page, server }) => {
      const { api, adminToken, childBody } = await import('./fixtures.js')
      const token = await adminToken(server.baseURL)
      const a = await api(server.baseURL, 'POST', '/api/classes', { name: '小一班', type: '小班', capacity: 30, status: 1 }, token)
      const child = await api(server.baseURL, 'POST', '/api/children', childBody(a.id, '张小明', {}), token)
      await api(server.baseURL, 'POST', '/api/notices', { title: '秋季开放日', content: '本周五上午开放半日活动。', scope: 'all', pinned: true }, token)
      const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
      const now = new Date()
      const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`
      await api(server.baseURL, 'POST', '/api/payments', { child_id: child.id, item_id: items[0].id, period: day.slice(0, 7), amount: 60000, method: '微信', paid_at: day, remark: '' }, token)
      await api(server.baseURL, 'POST', '/api/attendance/check-in', { child_id: child.id }, token)
      await login(page, server.baseURL, ADMIN)
      const shot = (name) => page.screenshot({ path: join(dir, `${name}-${width}x${height}.png`) })
      // A hash change loads nothing new: give the screen's reads a moment.
      const settle = () => page.waitForTimeout(1000)

      await settle()
      await shot('dashboard')
      for (const [route, name] of [['notices', 'notices'], ['settings', 'settings'], ['logs', 'logs'], ['fees', 'fees-entry']]) {
        await page.goto(`${server.baseURL}/#/${route}`)
        await settle()
        await shot(name)
      }
      await page.getByRole('tab', { name: '缴费记录' }).click()
      await settle()
      await shot('fees-payments')
      await page.getByRole('tab', { name: '欠费查询' }).click()
      await settle()
      await shot('fees-arrears')
    })
  })
}
