import { test, expect, ADMIN, api, childInClass, exportedWorkbook, login, toast } from './fixtures.js'

const chip = (page, label) => page.locator('.sd-chip', { hasText: label })
// Sums are shown with a thousands separator.
const sum = (fen) => `¥${(fen / 100).toLocaleString('en-US', { minimumFractionDigits: 2 })}`

test.describe('fees', () => {
  test('a payment shows in the list and the arrears, voiding it changes the totals, and the ledger exports it', async ({
    page,
    server,
  }, testInfo) => {
    const { token } = await childInClass(server.baseURL)
    const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
    const dueTotal = items.reduce((sum, i) => sum + i.default_amount, 0)

    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/fees`)
    const entry = page.locator('.sd-entry-form')
    // The first item is chosen and its default amount prefilled.
    await expect(entry.locator('.el-form-item', { hasText: '收费项目' })).toContainText(items[0].name)
    // Shown as the number it is (600, not 600.00): the box neither rounds nor pads what it holds.
    await expect(entry.locator('.el-input-number input')).toHaveValue(String(items[0].default_amount / 100))

    await page.getByRole('button', { name: '导出Excel' }).click()
    await expect(toast(page, '请切换到缴费记录后导出收费台账')).toBeVisible()

    await entry.locator('.el-select', { hasText: '输入姓名 / 学号 / 电话搜索' }).click()
    await page.keyboard.type('李小')
    await page.locator('.el-select-dropdown__item:visible', { hasText: '李小雨（小一班 · SD' }).click()
    await entry.locator('.el-input-number input').fill('0.29')
    await entry.getByPlaceholder('可选').fill('第一笔')
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/payments') && r.method() === 'POST')
    await page.getByRole('button', { name: '保存缴费记录' }).click()
    expect((await sent).postDataJSON()).toMatchObject({ amount: 29, method: '微信', remark: '第一笔' })
    await expect(toast(page, '缴费记录已保存')).toBeVisible()
    await expect(entry.getByPlaceholder('可选')).toHaveValue('')
    await expect(entry.locator('.el-input-number input')).toHaveValue('0.29')

    await page.getByRole('tab', { name: '缴费记录' }).click()
    const list = page.locator('#pane-payments')
    const row = list.locator('.el-table__row', { hasText: '李小雨' })
    await expect(row).toContainText('¥0.29')
    await expect(row).toContainText('有效')

    await page.getByRole('tab', { name: '欠费查询' }).click()
    await expect(chip(page, '应缴合计')).toContainText(sum(dueTotal))
    await expect(chip(page, '已缴合计')).toContainText('¥0.29')
    await expect(chip(page, '欠费合计')).toContainText(sum(dueTotal - 29))

    await page.getByRole('tab', { name: '缴费记录' }).click()
    await row.getByText('作废', { exact: true }).click()
    const dialog = page.locator('.el-dialog', { hasText: '作废缴费记录' })
    await expect(dialog).toContainText(`确认作废 李小雨 的「${items[0].name}」缴费`)
    await dialog.getByPlaceholder('请填写作废原因（2—100 个字符）').fill(' 错 ')
    await dialog.getByRole('button', { name: '确认作废' }).click()
    await expect(toast(page, '请填写作废原因（2—100 个字符）')).toBeVisible()
    await dialog.getByPlaceholder('请填写作废原因（2—100 个字符）').fill('金额录错')
    await dialog.getByRole('button', { name: '确认作废' }).click()
    await expect(toast(page, '已作废')).toBeVisible()
    await expect(row).toContainText('已作废')
    await expect(row).toContainText('金额录错')

    // Ledger export: the list's filters go along; the saved workbook holds the voided payment.
    const asked = page.waitForRequest((r) => r.url().includes('/api/exports/payments'))
    const book = await exportedWorkbook(page, page.getByRole('button', { name: '导出Excel' }), testInfo.outputDir)
    expect([...new URL((await asked).url()).searchParams.keys()].sort()).toEqual([
      'class_id',
      'keyword',
      'method',
      'period',
    ])
    expect(book.name).toMatch(/^收费台账_\d{8}_\d{4}\.xlsx$/)
    expect(book.sheet).toBe('收费台账')
    expect(book.rows[0]).toEqual([
      '月份',
      '学号',
      '姓名',
      '班级',
      '收费项目',
      '金额(元)',
      '缴费方式',
      '缴费日期',
      '状态',
      '作废原因',
      '操作人',
      '备注',
      '登记时间',
    ])
    expect(book.rows).toHaveLength(2)
    const [ledger] = book.rows.slice(1)
    expect(ledger.slice(2, 7)).toEqual(['李小雨', '小一班', items[0].name, '0.29', '微信'])
    expect(ledger.slice(8, 10)).toEqual(['已作废', '金额录错'])
    expect(ledger[11]).toBe('第一笔')
    await expect(toast(page, '导出成功')).toBeVisible()

    await page.reload()
    await page.getByRole('tab', { name: '欠费查询' }).click()
    await expect(chip(page, '已缴合计')).toContainText('¥0.00')
  })

  test('editing a fee item changes the due amount', async ({ page, server }) => {
    const { token } = await childInClass(server.baseURL)
    const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
    const others = items.slice(1).reduce((sum, i) => sum + i.default_amount, 0)

    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/fees`)
    await page.getByRole('button', { name: '收费项目设置' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '收费项目设置' })
    await dialog.locator('.el-table__row', { hasText: items[0].name }).getByText('编辑').click()
    await dialog.locator('.el-input-number input').first().fill('1234.56')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '收费项目已更新')).toBeVisible()
    await expect(dialog.locator('.el-table__row', { hasText: items[0].name })).toContainText('¥1234.56')
    await dialog.locator('.el-dialog__footer').getByRole('button', { name: '关闭' }).click()

    await page.getByRole('tab', { name: '欠费查询' }).click()
    await expect(chip(page, '应缴合计')).toContainText(sum(123456 + others))
  })
})
