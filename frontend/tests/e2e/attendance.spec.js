import { test, expect, ADMIN, api, exportedWorkbook, login, toast } from './fixtures.js'

async function classOfThree(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  for (const name of ['小明', '小红', '小刚']) {
    await api(
      baseURL,
      'POST',
      '/api/children',
      {
        name,
        gender: '女',
        birthday: '2022-03-01',
        class_id: klass.id,
        entry_date: '2025-09-01',
        guardian: `${name}妈妈`,
        phone: '13800000000',
        pickup_person: name === '小明' ? '张奶奶,李爷爷' : '',
        status: '在园',
      },
      token,
    )
  }
}

const chips = (page) => page.locator('.sd-summary-chips .sd-chip')
const rosterRow = (page, name) =>
  page.locator('.sd-attendance-roster .el-table__body .el-table__row', { hasText: name })

test.describe('pick-up attendance', () => {
  test('check-in, a registered and a proxy check-out, a leave, then records and the summary with their exports', async ({
    page,
    server,
  }, testInfo) => {
    await classOfThree(server.baseURL)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/attendance`)

    const ming = rosterRow(page, '小明')
    await expect(ming).toContainText('张奶奶,李爷爷')
    await expect(rosterRow(page, '小红')).toContainText('仅家长本人')
    await expect(chips(page)).toHaveText(['应到 3', '已签到 0', '已签退 0', '请假 0'])
    await expect(ming).toContainText('未签到')

    for (const name of ['小明', '小红']) {
      await rosterRow(page, name).getByText('签到', { exact: true }).click()
      await expect(toast(page, `${name} 签到成功`)).toBeVisible()
      await expect(rosterRow(page, name)).toContainText('在园')
    }

    // A registered collector: the guardian's name is filled in already.
    const dialog = page.locator('.el-dialog', { hasText: '离园签退' })
    await ming.getByText('签退', { exact: true }).click()
    await expect(dialog).toContainText('小明 · 小一班')
    await expect(dialog).toContainText('登记接送人：张奶奶,李爷爷')
    const collector = dialog.getByPlaceholder('请输入接送人姓名')
    await expect(collector).toHaveValue('小明妈妈')
    await collector.fill('赵六')
    await expect(dialog.getByText('接送人不在登记名单内，请填写代接信息')).toBeVisible()
    await collector.fill('李爷爷')
    await expect(dialog.getByPlaceholder('代接人姓名')).toBeHidden()
    await dialog.getByRole('button', { name: '确认签退' }).click()
    await expect(toast(page, '签退成功')).toBeVisible()
    await expect(dialog).toBeHidden()
    await expect(ming).toContainText('已签退')
    await expect(ming).toContainText('李爷爷')
    await expect(ming).toContainText('已完成')

    // A proxy needs every field and the confirmation.
    await rosterRow(page, '小红').getByText('签退', { exact: true }).click()
    await collector.fill('王叔叔')
    await dialog.getByRole('button', { name: '确认签退' }).click()
    await expect(toast(page, '请完整填写代接人信息')).toBeVisible()
    await dialog.getByPlaceholder('代接人姓名').fill('王叔叔')
    await dialog.getByPlaceholder('如：叔叔、邻居').fill('叔叔')
    await dialog.getByPlaceholder('委托人姓名').fill('小红妈妈')
    await dialog.getByRole('button', { name: '确认签退' }).click()
    await expect(toast(page, '请确认已与委托人核实代接信息')).toBeVisible()
    await dialog.getByText('已与委托人电话核实代接信息').click()
    await dialog.getByRole('button', { name: '确认签退' }).click()
    await expect(toast(page, '签退成功').last()).toBeVisible()
    await expect(dialog).toBeHidden()

    await rosterRow(page, '小刚').getByText('请假', { exact: true }).click()
    const leave = page.locator('.el-dialog', { hasText: '登记请假' })
    await expect(leave).toContainText('小刚 · 小一班')
    await leave.getByText('事假', { exact: true }).click()
    await leave.getByRole('button', { name: '确认登记' }).click()
    await expect(toast(page, '请假已登记')).toBeVisible()
    await expect(rosterRow(page, '小刚')).toContainText('请假（事假）')
    await expect(chips(page)).toHaveText(['应到 3', '已签到 2', '已签退 2', '请假 1'])

    await page.getByRole('tab', { name: '接送记录' }).click()
    await expect(page.locator('.sd-toolbar-actions.sd-muted:visible')).toHaveText('共 3 条')
    const proxied = page.locator('.el-table__body .el-table__row', { hasText: '小红' }).last()
    await expect(proxied).toContainText('王叔叔（叔叔）')
    await expect(proxied).toContainText('委托人：小红妈妈')

    const exportButton = page.getByRole('button', { name: '导出Excel' })
    let asked = page.waitForRequest((r) => r.url().includes('/api/exports/attendance-records'))
    let book = await exportedWorkbook(page, exportButton, testInfo.outputDir)
    expect([...new URL((await asked).url()).searchParams.keys()].sort()).toEqual([
      'class_id',
      'date_from',
      'date_to',
      'keyword',
    ])
    expect(book.name).toMatch(/^接送记录_\d{8}_\d{4}\.xlsx$/)
    expect(book.sheet).toBe('接送记录')
    expect(book.rows.slice(1).map((r) => [r[2], r[6], r[7], r[8], r[9], r[10]])).toEqual([
      ['小刚', null, null, null, null, '请假（事假）'],
      ['小红', '王叔叔', '王叔叔', '叔叔', '小红妈妈', '已签退'],
      ['小明', '李爷爷', null, null, null, '已签退'],
    ])

    await page.getByRole('tab', { name: '考勤汇总' }).click()
    await expect(page.locator('.sd-toolbar-actions.sd-muted:visible')).toHaveText('共 3 名幼儿')
    const gang = page.locator('.el-table__body .el-table__row', { hasText: '小刚' }).last()
    await expect(gang.locator('td')).toHaveText(
      ['', '小刚', '小一班', '0', '0', '1', '0', '1'].map((t, i) => (i === 0 ? /SD\d+/ : t)),
    )

    asked = page.waitForRequest((r) => r.url().includes('/api/exports/attendance-summary'))
    book = await exportedWorkbook(page, exportButton, testInfo.outputDir)
    const month = new URL((await asked).url()).searchParams.get('month')
    expect(month).toMatch(/^\d{4}-\d{2}$/)
    expect(book.name).toMatch(/^考勤汇总_\d{8}_\d{4}\.xlsx$/)
    expect(book.sheet).toBe('考勤汇总')
    expect(book.rows[0]).toEqual(['学号', '姓名', '班级', '出勤天数', '签退天数', '请假天数', '病假', '事假'])
    expect(book.rows.slice(1).map((r) => r.slice(1))).toEqual([
      ['小明', '小一班', 1, 1, 0, 0, 0],
      ['小红', '小一班', 1, 1, 0, 0, 0],
      ['小刚', '小一班', 0, 0, 1, 0, 1],
    ])
  })
})
