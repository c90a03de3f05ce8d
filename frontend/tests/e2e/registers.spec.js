import { test, expect, ADMIN, api, adminToken, childBody, login, pdfPageSize, pdfPages, pdfText } from './fixtures.js'

const KINDERGARTEN = '芽芽幼儿园'
const A4 = [595.28, 841.89] // points
const near = (a, b) => Math.abs(a - b) < 1

async function kindergartenWithClass(baseURL, children) {
  const token = await adminToken(baseURL)
  await api(baseURL, 'PUT', '/api/kindergarten', { name: KINDERGARTEN, address: '', phone: '' }, token)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '大一班', type: '大班', capacity: 40, status: 1 },
    token,
  )
  const ids = []
  for (let i = 1; i <= children; i++) {
    const extra = i === 1 ? { guardian: '李明', pickup_person: '' } : {}
    ids.push(
      (
        await api(
          baseURL,
          'POST',
          '/api/children',
          childBody(klass.id, `幼儿${String(i).padStart(2, '0')}`, extra),
          token,
        )
      ).id,
    )
  }
  return { token, klass, ids }
}

// The newest month before this one with 31 days, as 2026-12.
function pastLongMonth() {
  const d = new Date()
  for (;;) {
    d.setDate(1)
    d.setMonth(d.getMonth() - 1)
    if (new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate() === 31)
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`
  }
}

async function printToPdf(page, path) {
  await page.emulateMedia({ media: 'print' })
  await page.pdf({ path, preferCSSPageSize: true, printBackground: true })
  await page.emulateMedia({ media: 'screen' })
}

test('a month of morning checks of 30 children on 31 days prints on A4 landscape with the head on every page', async ({
  page,
  server,
}, testInfo) => {
  test.setTimeout(120_000)
  const { token, klass, ids } = await kindergartenWithClass(server.baseURL, 30)
  const month = pastLongMonth()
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
  for (let day = 1; day <= 31; day++) {
    const items = ids.map((child_id) => ({ ...normal, child_id }))
    if (day === 17)
      Object.assign(items[29], {
        temperature: 38.2,
        abnormal_note: '发热',
        handle: '家长接回',
        handle_remark: '已电话通知',
      })
    await api(
      server.baseURL,
      'POST',
      '/api/morning-checks/batch',
      { date: `${month}-${String(day).padStart(2, '0')}`, class_id: klass.id, items },
      token,
    )
  }
  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/print/morning-checks?class_id=${klass.id}&month=${month}`)
  await expect(page.locator('.sd-register-title').first()).toHaveText(`${KINDERGARTEN} 晨检登记表`)
  await expect(page.locator('.sd-register-mark', { hasText: '38.2' }).first()).toBeVisible()

  // The grid is as wide as a landscape page's printable width (277 mm).
  await page.emulateMedia({ media: 'print' })
  await page.setViewportSize({ width: 1047, height: 720 })
  const widths = await page
    .locator('.sd-register-table')
    .first()
    .evaluate((t) => [t.scrollWidth, t.parentElement.clientWidth])
  expect(widths[0]).toBeLessThanOrEqual(widths[1])

  const pdf = testInfo.outputPath('morning.pdf')
  await printToPdf(page, pdf)
  const [width, height] = pdfPageSize(pdf)
  expect(near(width, A4[1]) && near(height, A4[0])).toBe(true)
  const pages = pdfPages(pdf)
  expect(pages.length).toBeGreaterThanOrEqual(1)
  for (const text of pages) expect(text).toMatch(/芽芽幼儿园 晨检(登记表|异常及处理记录)/)
  const all = pages.join('\n')
  for (const want of ['晨检日 31 天', '幼儿01', '幼儿30', '38.2', '家长接回', '已电话通知', '班级：大一班'])
    expect(all).toContain(want)
  expect(all).not.toContain('导出PDF')
})

test('attendance registers of a day and a month open from the screen with its class and print', async ({
  page,
  server,
}, testInfo) => {
  const { token, ids } = await kindergartenWithClass(server.baseURL, 4)
  const post = (path, body) => api(server.baseURL, 'POST', path, body, token)
  await post('/api/attendance/check-in', { child_id: ids[0] })
  await post('/api/attendance/check-out', { child_id: ids[0], pickup_person: '李明' })
  await post('/api/attendance/check-in', { child_id: ids[1] })
  await post('/api/attendance/check-out', {
    child_id: ids[1],
    pickup_person: '张阿姨',
    proxy_name: '张阿姨',
    proxy_relation: '邻居',
    proxy_entrust: '李家长',
    confirmed: true,
  })
  await post('/api/attendance/leave', { child_id: ids[2], leave_type: '病假' })

  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/attendance`)
  await expect(page.locator('.el-table__row')).toHaveCount(4)
  await page.getByRole('button', { name: '打印考勤登记表' }).click()
  await expect(page).toHaveURL(/#\/print\/attendance-day\?class_id=\d+&date=\d{4}-\d{2}-\d{2}$/)
  await expect(page.locator('.sd-register-title')).toHaveText(`${KINDERGARTEN} 接送考勤登记表`)
  const day = testInfo.outputPath('day.pdf')
  await printToPdf(page, day)
  const dayText = pdfText(day)
  for (const want of ['应到 4 人', '签到 2 人', '请假 1 人', '李明', '代接：张阿姨', '病假', '未到'])
    expect(dayText).toContain(want)
  expect(dayText).toMatch(/\d{2}:\d{2}/)

  await page.getByRole('button', { name: '返回' }).click()
  await page.getByRole('tab', { name: '考勤汇总' }).click()
  await page.getByRole('button', { name: '打印月考勤表' }).click()
  await expect(page).toHaveURL(/#\/print\/attendance-month\?class_id=&month=\d{4}-\d{2}$/)
  const month = testInfo.outputPath('month.pdf')
  await printToPdf(page, month)
  const [width] = pdfPageSize(month)
  expect(near(width, A4[1])).toBe(true)
  const monthText = pdfText(month)
  for (const want of [`${KINDERGARTEN} 幼儿月考勤表`, '出勤日 1 天', '出勤率', '100.0%', '0.0%', '病'])
    expect(monthText).toContain(want)
})

test("the arrears list prints those who owe, class by class, from the screen's month, its head on every page", async ({
  page,
  server,
}, testInfo) => {
  const { token, ids } = await kindergartenWithClass(server.baseURL, 2)
  const other = await api(
    server.baseURL,
    'POST',
    '/api/classes',
    { name: '小二班', type: '小班', capacity: 90, status: 1 },
    token,
  )
  await api(server.baseURL, 'POST', '/api/children', childBody(other.id, '赵小龙'), token)
  // More than one page of one class.
  for (let i = 1; i <= 70; i++)
    await api(server.baseURL, 'POST', '/api/children', childBody(other.id, `小二${i}`), token)
  const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
  const period = new Date().toLocaleDateString('sv-SE').slice(0, 7)
  // The first child pays every item: it owes nothing and is left off.
  for (const item of (items.list ?? items).filter((i) => i.default_amount > 0))
    await api(
      server.baseURL,
      'POST',
      '/api/payments',
      {
        child_id: ids[0],
        item_id: item.id,
        period,
        amount: item.default_amount,
        method: '现金',
        paid_at: `${period}-01`,
        remark: '',
      },
      token,
    )

  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/fees`)
  await page.getByRole('tab', { name: '欠费查询' }).click()
  await page.getByRole('button', { name: '打印欠费名单' }).click()
  await expect(page).toHaveURL(new RegExp(`#/print/arrears\\?period=${period}&class_id=&keyword=$`))
  const pdf = testInfo.outputPath('arrears.pdf')
  await printToPdf(page, pdf)
  const pages = pdfPages(pdf)
  expect(pages.length).toBeGreaterThanOrEqual(3) // a class a page, the second on two
  expect(pages[0]).toContain('班级：大一班')
  expect(pages[0]).toContain('幼儿02')
  expect(pages[0]).not.toContain('幼儿01')
  expect(pages[0]).not.toContain('赵小龙')
  expect(pages[1]).toContain('赵小龙')
  expect(pages.at(-1)).toContain('小二70')
  expect(pages.at(-1)).toContain('全部欠费 72 人')
  for (const text of pages) {
    expect(text).toContain(`${KINDERGARTEN} 欠费名单`)
    expect(text).toContain('应缴')
  }
  for (const text of pages.slice(1)) expect(text).toContain('班级：小二班')
})
