// What a user meets on the screens at the window's default and minimum
// sizes: form checks that refuse rather than alter, fields that fit their
// hints, tables and dialogs that keep what matters in view.
import { join } from 'node:path'
import { test, expect, ADMIN, api, adminToken, childBody, login, toast } from './fixtures.js'

const dir = process.env.SD_SCREENSHOT_DIR
const FEE_RANGE = '缴费金额需大于 0 且不超过 1000000 元'

async function seedClass(baseURL, children = [['张小明', {}]]) {
  const token = await adminToken(baseURL)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const ids = []
  for (const [name, extra] of children)
    ids.push((await api(baseURL, 'POST', '/api/children', childBody(klass.id, name, extra), token)).id)
  return { token, klass, ids }
}

const formItem = (scope, label) =>
  scope.locator('.el-form-item').filter({ has: scope.page().locator(`label:text-is("${label}")`) })

for (const [width, height] of [
  [1440, 900],
  [1180, 720],
]) {
  test.describe(`at ${width} × ${height}`, () => {
    test.use({ viewport: { width, height } })
    const shot = async (page, name) => {
      if (!dir) return
      await page.mouse.move(width - 1, height - 1)
      await page.screenshot({ path: join(dir, `${name}-${width}x${height}.png`) })
    }

    test('login: the default-account box closes with Esc and marks no untouched field', async ({ page, server }) => {
      await page.goto(`${server.baseURL}/#/login`)
      await page.getByRole('button', { name: '创建管理员账号' }).click()
      const box = page.locator('.el-message-box')
      await expect(box).toBeVisible()
      await page.keyboard.press('Escape')
      await expect(box).toBeHidden()
      await page.waitForTimeout(300)
      expect(await page.locator('.el-form-item.is-error').count()).toBe(0)
      await shot(page, 'login-after-box')

      // Typed in, emptied and left: now the rule speaks.
      const account = page.getByPlaceholder('请输入账号')
      await account.fill('ad')
      await account.fill('')
      await page.getByPlaceholder('请输入密码').focus()
      await expect(page.getByText('请输入登录账号')).toBeVisible()
      await expect(page.getByText('请输入登录密码')).toHaveCount(0)
    })

    test('fees: 重置 clears the marks and empties the amount; amounts out of range are refused, not altered', async ({
      page,
      server,
    }) => {
      const { token } = await seedClass(server.baseURL)
      const [first] = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/fees`)
      const form = page.locator('.sd-entry-form')
      const amount = formItem(form, '缴费金额').locator('input')
      // Typed only once the first item's amount is in, so the prefill cannot land mid-typing.
      await expect(amount).toHaveValue(String(first.default_amount / 100))
      await page.waitForTimeout(300)

      for (const [typed, message] of [
        ['2000000', FEE_RANGE],
        ['0', FEE_RANGE],
        ['12.345', '金额最多保留两位小数'],
      ]) {
        await amount.fill(typed)
        await amount.blur()
        await expect(formItem(form, '缴费金额')).toContainText(message)
        await expect(amount).toHaveValue(typed)
      }
      await amount.fill('600')
      await amount.blur()
      await expect(formItem(form, '缴费金额').locator('.el-form-item__error')).toHaveCount(0)

      const child = formItem(form, '幼儿')
      await child.locator('input').fill('张小明')
      await page.locator('.el-select-dropdown__item:visible', { hasText: '张小明' }).click()
      await page.getByRole('button', { name: '保存缴费记录' }).click()
      await expect(toast(page, '缴费记录已保存')).toBeVisible()

      await page.getByRole('button', { name: '重置', exact: true }).click()
      await page.waitForTimeout(400)
      expect(await form.locator('.el-form-item.is-error').count()).toBe(0)
      await expect(amount).toHaveValue('')
      await shot(page, 'fees-after-reset')
      await page.getByRole('button', { name: '保存缴费记录' }).click()
      await expect(formItem(form, '缴费金额')).toContainText('请输入缴费金额')
      await expect(formItem(form, '幼儿')).toContainText('请选择幼儿')

      await page.getByRole('button', { name: '收费项目设置' }).click()
      const dialog = page.locator('.el-dialog', { hasText: '收费项目设置' })
      await dialog.getByPlaceholder('项目名称').fill('游泳课')
      const itemAmount = dialog.locator('.sd-item-form .el-input-number input').first()
      await itemAmount.fill('2000000')
      await dialog.getByRole('button', { name: '新增项目' }).click()
      await expect(dialog).toContainText('默认金额需在 0—1000000 元之间')
      await expect(itemAmount).toHaveValue('2000000')
      await page.waitForTimeout(500)
      expect(await dialog.locator('.el-table__row', { hasText: '游泳课' }).count()).toBe(0)
    })

    test('forms: a required text of spaces only is refused on the spot', async ({ page, server }) => {
      await seedClass(server.baseURL)
      await login(page, server.baseURL, ADMIN)
      const cases = [
        ['children', '新增幼儿', '幼儿姓名', '请输入幼儿姓名'],
        ['classes', '新增班级', '班级名称', '请输入班级名称'],
        ['notices', '发布通知', '标题', '请输入通知标题'],
        ['settings', '新增账号', '姓名', '请输入姓名'],
      ]
      for (const [route, opener, label, message] of cases) {
        await page.goto(`${server.baseURL}/#/${route}`)
        await page.getByRole('button', { name: opener }).click()
        const dialog = page.locator('.el-dialog:visible')
        await formItem(dialog, label).locator('input').first().fill('   ')
        await dialog.locator('.el-dialog__footer .el-button--primary').click()
        await expect(formItem(dialog, label)).toContainText(message)
        await page.keyboard.press('Escape')
        await expect(dialog).toBeHidden()
      }
    })

    test('children: the hint fits, the table keeps name and actions in view, the dialog its buttons, the birthday opens years back on Mondays', async ({
      page,
      server,
    }) => {
      await seedClass(server.baseURL, [
        ['张小明', { allergy: '花生' }],
        ['欧阳可可', {}],
      ])
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/children`)
      await page.getByText('共 2 名幼儿').waitFor()

      const keyword = page.getByPlaceholder('姓名 / 家长 / 电话 / 学号')
      const fits = await keyword.evaluate((input) => {
        const style = getComputedStyle(input)
        const ctx = document.createElement('canvas').getContext('2d')
        ctx.font = `${style.fontSize} ${style.fontFamily}`
        return ctx.measureText(input.placeholder).width <= input.clientWidth
      })
      expect(fits).toBe(true)

      const table = page.locator('.sd-table-wrap .el-table')
      await expect(table.locator('th.el-table-fixed-column--left', { hasText: '姓名' })).toHaveCount(1)
      await expect(table.locator('th.el-table-fixed-column--right', { hasText: '操作' })).toHaveCount(1)
      // Scrolled to its far right, the name and the actions are still in the window.
      await table
        .locator('.el-scrollbar__wrap')
        .first()
        .evaluate((el) => {
          el.scrollLeft = el.scrollWidth
        })
      const row = table.locator('.el-table__body tr', { hasText: '欧阳可可' })
      for (const text of ['欧阳可可', '编辑', '13900139000']) {
        const box = await row.getByText(text, { exact: true }).boundingBox()
        expect(box.x).toBeGreaterThanOrEqual(0)
        expect(box.x + box.width).toBeLessThanOrEqual(width)
      }
      await shot(page, 'children-scrolled')

      await page.getByRole('button', { name: '新增幼儿' }).click()
      const dialog = page.locator('.el-dialog', { hasText: '基础信息' })
      await dialog.waitFor()
      await page.waitForTimeout(400)
      for (const name of ['取消', '保存']) {
        const box = await dialog.getByRole('button', { name, exact: true }).boundingBox()
        expect(box.y + box.height).toBeLessThanOrEqual(height)
      }
      await shot(page, 'child-dialog-fit')

      await formItem(dialog, '出生日期').locator('input').click()
      const panel = page.locator('.el-picker-panel:visible')
      await expect(panel.locator('.el-date-picker__header-label').first()).toHaveText(
        `${new Date().getFullYear() - 3} 年`,
      )
      await expect(panel.locator('.el-date-table th').first()).toHaveText('一')
      await shot(page, 'child-birthday')
    })

    test("the log toolbar keeps its buttons on the filters' line", async ({ page, server }) => {
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/logs`)
      await page.getByText(/共 \d+ 条日志/).waitFor()
      const top = async (name) =>
        (await page.locator('.sd-toolbar').getByRole('button', { name, exact: true }).boundingBox()).y
      const range = await page.locator('.sd-toolbar .el-date-editor').boundingBox()
      expect(await top('重置')).toBe(await top('查询'))
      expect(Math.abs((await top('查询')) - range.y)).toBeLessThan(8)
      const reset = await page.locator('.sd-toolbar').getByRole('button', { name: '重置', exact: true }).boundingBox()
      const card = await page.locator('.sd-card').first().boundingBox()
      expect(reset.x + reset.width).toBeLessThanOrEqual(card.x + card.width)
      await shot(page, 'logs-toolbar')
    })

    test('payments: the payer and the void action stay in view', async ({ page, server }) => {
      const { token, ids } = await seedClass(server.baseURL)
      const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
      const day = new Date().toLocaleDateString('sv')
      await api(
        server.baseURL,
        'POST',
        '/api/payments',
        {
          child_id: ids[0],
          item_id: items[0].id,
          period: day.slice(0, 7),
          amount: 60000,
          method: '微信',
          paid_at: day,
          remark: '',
        },
        token,
      )
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/fees`)
      await page.getByRole('tab', { name: '缴费记录' }).click()
      const table = page.locator('.el-tab-pane:visible .el-table')
      await expect(table.locator('th.el-table-fixed-column--left', { hasText: '姓名' })).toHaveCount(1)
      await expect(table.locator('th.el-table-fixed-column--right', { hasText: '操作' })).toHaveCount(1)
      await table
        .locator('.el-scrollbar__wrap')
        .first()
        .evaluate((el) => {
          el.scrollLeft = el.scrollWidth
        })
      const row = table.locator('.el-table__body tr', { hasText: '张小明' }).first()
      for (const text of ['张小明', '作废', '—']) {
        const box = await row.getByText(text, { exact: true }).first().boundingBox()
        expect(box.x + box.width).toBeLessThanOrEqual(width)
      }
      await shot(page, 'payments-scrolled')
    })

    test("attendance: a proxy pick-up is marked on one line, the check-out dialog shows the guardian's phone", async ({
      page,
      server,
    }) => {
      const { token, ids } = await seedClass(server.baseURL, [
        ['张小明', { pickup_person: '张奶奶' }],
        ['李小红', {}],
      ])
      for (const id of ids) await api(server.baseURL, 'POST', '/api/attendance/check-in', { child_id: id }, token)
      await api(
        server.baseURL,
        'POST',
        '/api/attendance/check-out',
        {
          child_id: ids[0],
          pickup_person: '欧阳叔叔',
          proxy_name: '欧阳叔叔',
          proxy_relation: '叔叔',
          proxy_entrust: '李家长',
          confirmed: true,
        },
        token,
      )
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/attendance`)
      const roster = page.locator('.sd-attendance-roster')
      const proxyRow = roster.locator('.el-table__body tr', { hasText: '张小明' }).first()
      await expect(proxyRow.getByText('代接', { exact: true })).toBeVisible()
      const name = await proxyRow.getByText('欧阳叔叔', { exact: true }).boundingBox()
      expect(name.height).toBeLessThan(24)
      // …and the roster still fits the window without sideways scrolling.
      const wrap = roster.locator('.el-scrollbar__wrap').first()
      expect(await wrap.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true)
      await expect(
        roster.locator('.el-table__body tr', { hasText: '李小红' }).first().getByText('代接', { exact: true }),
      ).toHaveCount(0)
      await shot(page, 'attendance-proxy')

      await roster
        .locator('.el-table__body tr', { hasText: '李小红' })
        .getByText('签退', { exact: true })
        .first()
        .click()
      const dialog = page.locator('.el-dialog', { hasText: '离园签退' })
      await expect(dialog).toContainText('登记接送人：仅家长本人')
      await expect(dialog).toContainText('家长电话：李家长 13900139000')
      await shot(page, 'check-out-phone')
    })

    test('notices: a voided notice offers no 置顶', async ({ page, server }) => {
      const token = await adminToken(server.baseURL)
      const notice = await api(
        server.baseURL,
        'POST',
        '/api/notices',
        { title: '旧通知', content: '作废的通知。', scope: 'all', pinned: false },
        token,
      )
      await api(server.baseURL, 'PUT', `/api/notices/${notice.id}/void`, undefined, token)
      await api(
        server.baseURL,
        'POST',
        '/api/notices',
        { title: '新通知', content: '有效的通知。', scope: 'all', pinned: false },
        token,
      )
      await login(page, server.baseURL, ADMIN)
      await page.goto(`${server.baseURL}/#/notices`)
      const item = (title) => page.locator('.sd-notice-item, .sd-notice', { hasText: title }).first()
      await expect(item('旧通知')).toContainText('已作废')
      await expect(item('旧通知').getByText('置顶', { exact: true })).toHaveCount(0)
      await expect(item('新通知').getByText('置顶', { exact: true })).toBeVisible()
    })
  })
}
