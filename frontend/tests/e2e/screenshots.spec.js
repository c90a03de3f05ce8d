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
for (const [width, height] of [
  [1440, 900],
  [1180, 720],
]) {
  test.describe(`children and classes at ${width} × ${height}`, () => {
    test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
    test.use({ viewport: { width, height } })

    test('screens, the child dialog and the drawer', async ({ page, server }) => {
      const { api, adminToken, childBody } = await import('./fixtures.js')
      const token = await adminToken(server.baseURL)
      const a = await api(
        server.baseURL,
        'POST',
        '/api/classes',
        { name: '小一班', type: '小班', capacity: 2, status: 1 },
        token,
      )
      await api(
        server.baseURL,
        'POST',
        '/api/classes',
        { name: '大一班', type: '大班', capacity: 30, status: 0 },
        token,
      )
      for (const [name, extra] of [
        ['张小明', { gender: '男', allergy: '花生' }],
        ['李小红', {}],
        ['王乐乐', { status: '离园' }],
      ]) {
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
      await page
        .locator('.el-table__fixed-right tr, .el-table__body-wrapper tr', { hasText: '小一班' })
        .getByText('幼儿清单')
        .first()
        .click()
      await page.locator('.el-drawer').getByText('共 3 人').waitFor()
      await page.waitForTimeout(400)
      await shot('class-drawer')
    })
  })
}

// Fees, notices, dashboard, settings and the log at both sizes.
for (const [width, height] of [
  [1440, 900],
  [1180, 720],
]) {
  test.describe(`fees, notices, dashboard, settings and log at ${width} × ${height}`, () => {
    test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
    test.use({ viewport: { width, height } })

    test('the principal screens', async ({ page, server }) => {
      const { api, adminToken, childBody } = await import('./fixtures.js')
      const token = await adminToken(server.baseURL)
      const a = await api(
        server.baseURL,
        'POST',
        '/api/classes',
        { name: '小一班', type: '小班', capacity: 30, status: 1 },
        token,
      )
      const child = await api(server.baseURL, 'POST', '/api/children', childBody(a.id, '张小明', {}), token)
      await api(
        server.baseURL,
        'POST',
        '/api/notices',
        { title: '秋季开放日', content: '本周五上午开放半日活动。', scope: 'all', pinned: true },
        token,
      )
      const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
      const now = new Date()
      const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`
      await api(
        server.baseURL,
        'POST',
        '/api/payments',
        {
          child_id: child.id,
          item_id: items[0].id,
          period: day.slice(0, 7),
          amount: 60000,
          method: '微信',
          paid_at: day,
          remark: '',
        },
        token,
      )
      await api(server.baseURL, 'POST', '/api/attendance/check-in', { child_id: child.id }, token)
      await login(page, server.baseURL, ADMIN)
      const shot = (name) => page.screenshot({ path: join(dir, `${name}-${width}x${height}.png`) })
      // A hash change loads nothing new: give the screen's reads a moment.
      const settle = () => page.waitForTimeout(1000)

      await settle()
      await shot('dashboard')
      for (const [route, name] of [
        ['notices', 'notices'],
        ['settings', 'settings'],
        ['logs', 'logs'],
        ['fees', 'fees-entry'],
      ]) {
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

// The morning check and attendance screens at both sizes: a class of four,
// today's checks saved with one abnormal child, two check-ins, a check-out
// and a leave, so that every tab has rows.
for (const [width, height] of [
  [1440, 900],
  [1180, 720],
]) {
  test.describe(`morning check and attendance at ${width} × ${height}`, () => {
    test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
    test.use({ viewport: { width, height } })

    test('rosters, records, the summary and the check-out dialog', async ({ page, server }) => {
      const { api, adminToken, childBody } = await import('./fixtures.js')
      const token = await adminToken(server.baseURL)
      const a = await api(
        server.baseURL,
        'POST',
        '/api/classes',
        { name: '小一班', type: '小班', capacity: 30, status: 1 },
        token,
      )
      const ids = []
      for (const [name, extra] of [
        ['张小明', { pickup_person: '张奶奶,李爷爷' }],
        ['李小红', {}],
        ['王乐乐', {}],
        ['赵可可', {}],
      ]) {
        ids.push((await api(server.baseURL, 'POST', '/api/children', childBody(a.id, name, extra), token)).id)
      }
      const normal = {
        checked: true,
        temperature: 36.6,
        mental: '正常',
        skin: '正常',
        mouth: '正常',
        abnormal_note: '',
        handle: '',
        handle_remark: '',
      }
      const items = ids.slice(0, 3).map((id) => ({ ...normal, child_id: id }))
      Object.assign(items[1], { temperature: 37.8, abnormal_note: '低热', handle: '家长接回' })
      await api(server.baseURL, 'POST', '/api/morning-checks/batch', { date: '', class_id: a.id, items }, token)
      for (const id of ids.slice(0, 2))
        await api(server.baseURL, 'POST', '/api/attendance/check-in', { child_id: id }, token)
      await api(
        server.baseURL,
        'POST',
        '/api/attendance/check-out',
        { child_id: ids[1], pickup_person: '李家长' },
        token,
      )
      await api(server.baseURL, 'POST', '/api/attendance/leave', { child_id: ids[2], leave_type: '病假' }, token)

      await login(page, server.baseURL, ADMIN)
      await page.locator('.el-message').first().waitFor({ state: 'detached' })
      // The pointer is moved off the tabs it clicked, so no hover colour shows.
      const shot = async (name) => {
        await page.mouse.move(width - 1, height - 1)
        await page.screenshot({ path: join(dir, `${name}-${width}x${height}.png`) })
      }
      const settle = () => page.waitForTimeout(800)

      await page.goto(`${server.baseURL}/#/morning`)
      await page.locator('.sd-summary-chips').getByText('已检 3').waitFor()
      await settle()
      await shot('morning-entry')
      await page.getByRole('tab', { name: '晨检记录' }).click()
      await settle()
      await shot('morning-records')
      await page.getByRole('tab', { name: '异常台账' }).click()
      await settle()
      await shot('morning-abnormal')

      await page.goto(`${server.baseURL}/#/attendance`)
      await page.locator('.sd-summary-chips').getByText('已签到 2').waitFor()
      await settle()
      await shot('attendance-roster')
      await page
        .locator('.sd-attendance-roster .el-table__row', { hasText: '张小明' })
        .getByText('签退', { exact: true })
        .click()
      const dialog = page.locator('.el-dialog', { hasText: '离园签退' })
      await dialog.getByPlaceholder('请输入接送人姓名').fill('王叔叔')
      await dialog.getByPlaceholder('代接人姓名').waitFor()
      await settle()
      await shot('attendance-check-out')
      await page.keyboard.press('Escape')
      await page.getByRole('tab', { name: '接送记录' }).click()
      await settle()
      await shot('attendance-records')
      await page.getByRole('tab', { name: '考勤汇总' }).click()
      await settle()
      await shot('attendance-summary')
    })
  })
}
