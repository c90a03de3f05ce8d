import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { test, expect, ADMIN, api, exportedWorkbook, login, toast } from './fixtures.js'

const python = process.env.SPROUTDESK_PYTHON || '/usr/bin/python3'
const chip = (page, label, pane = 'arrears') => page.locator(`#pane-${pane} .sd-chip`, { hasText: label })

// Days of 病假 written straight into the file: the leave screen registers today only.
function sickDays(dataDir, childId, days) {
  const db = join(dataDir, 'data', 'sproutdesk.db')
  const script =
    'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); ' +
    'c.executemany("INSERT INTO attendance (child_id, att_date, leave_type) VALUES (?, ?, \'病假\')", ' +
    '[(int(sys.argv[2]), d) for d in sys.argv[3:]]); c.commit()'
  execFileSync(python, ['-c', script, db, String(childId), ...days])
}

const month = () => {
  const d = new Date()
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`
}

async function school(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const child = async (name, classId) =>
    api(
      baseURL,
      'POST',
      '/api/children',
      {
        name,
        gender: '女',
        birthday: '2021-03-15',
        class_id: classId,
        entry_date: '2024-09-01',
        guardian: '李明',
        phone: '13912345678',
        relation: '父亲',
        status: '在园',
      },
      token,
    )
  const one = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const two = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小二班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const ids = {}
  for (const [name, cls] of [
    ['甲小朋', one],
    ['乙小朋', one],
    ['丙小朋', one],
    ['丁小朋', two],
  ])
    ids[name] = (await child(name, cls.id)).id
  return ids
}

test('a bus fee for two children and a meal refund for sick days change what is owed', async ({
  page,
  server,
}, testInfo) => {
  const ids = await school(server.baseURL)
  sickDays(server.dataDir, ids['甲小朋'], [`${month()}-01`, `${month()}-02`])

  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/fees`)
  await page.getByRole('tab', { name: '欠费查询' }).click()
  // Four children, every item: 4 × 2900 元.
  await expect(chip(page, '应缴合计')).toContainText('¥11,600.00')

  await page.getByRole('tab', { name: '收费方案' }).click()
  const plans = page.locator('#pane-plans')
  const bus = plans.locator('.el-table__row', { hasText: '校车费' })
  await bus.getByText('设置', { exact: true }).click()
  const planDialog = page.locator('.el-dialog', { hasText: '收费方案设置 · 校车费' })
  await planDialog.getByText('选报', { exact: true }).click()
  await planDialog.getByRole('button', { name: '保存' }).click()
  await expect(toast(page, '收费方案已保存')).toBeVisible()
  await expect(bus).toContainText('选报')
  await expect(bus).toContainText('0 人')

  await bus.getByText('报名管理').click()
  const enrol = page.locator('.el-dialog', { hasText: '报名管理 · 校车费' })
  await enrol.locator('.el-select', { hasText: '选择班级' }).click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '小一班' }).click()
  await enrol.locator('.sd-enrol-children').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '甲小朋' }).click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: '乙小朋' }).click()
  const sent = page.waitForRequest((r) => r.url().endsWith('/enrolments') && r.method() === 'POST')
  await enrol.getByRole('button', { name: '报名', exact: true }).click()
  expect((await sent).postDataJSON()).toMatchObject({
    child_ids: [ids['甲小朋'], ids['乙小朋']],
    from_month: month(),
    until_month: '',
  })
  await expect(toast(page, '已报名 2 名幼儿')).toBeVisible()
  await expect(enrol.locator('.el-table__row')).toHaveCount(2)
  await expect(enrol).toContainText(`${month()} 起`)
  await enrol.getByRole('button', { name: '关闭', exact: true }).click()
  await expect(bus).toContainText('2 人')

  const meals = plans.locator('.el-table__row', { hasText: '伙食费' })
  await meals.getByText('设置', { exact: true }).click()
  const mealDialog = page.locator('.el-dialog', { hasText: '收费方案设置 · 伙食费' })
  await mealDialog.locator('.el-input-number input').fill('20')
  await mealDialog.getByRole('button', { name: '保存' }).click()
  await expect(toast(page, '收费方案已保存').last()).toBeVisible()
  await expect(meals).toContainText('¥20.00')

  // 甲: every item less 2 × 20 元; 乙: every item; 丙 and 丁: no bus.
  await page.getByRole('tab', { name: '欠费查询' }).click()
  const sick = page.locator('#pane-arrears .el-table__row', { hasText: '甲小朋' })
  await expect(sick).toContainText('¥40.00')
  await expect(sick).toContainText('¥2860.00')
  await expect(page.locator('#pane-arrears .el-table__row', { hasText: '乙小朋' })).toContainText('¥2900.00')
  await expect(page.locator('#pane-arrears .el-table__row', { hasText: '丙小朋' })).toContainText('¥2600.00')
  await expect(chip(page, '应缴合计')).toContainText('¥10,960.00')
  await expect(chip(page, '欠费合计')).toContainText('¥10,960.00')
  await expect(chip(page, '退费合计')).toContainText('¥40.00')

  await page.getByRole('tab', { name: '退费明细' }).click()
  const refunds = page.locator('#pane-refunds .el-table__row')
  await expect(refunds).toHaveCount(1)
  await expect(refunds.first()).toContainText('甲小朋')
  await expect(refunds.first()).toContainText('2 天')
  await expect(refunds.first()).toContainText('伙食费')
  await expect(refunds.first()).toContainText('¥40.00')
  await expect(chip(page, '退费合计', 'refunds')).toContainText('¥40.00')
  const book = await exportedWorkbook(
    page,
    page.locator('#pane-refunds').getByRole('button', { name: '导出Excel' }),
    testInfo.outputDir,
  )
  expect(book.sheet).toBe('退费明细')
  expect(book.rows).toHaveLength(2)
  expect(book.rows[1]).toEqual([month(), 'SD000001', '甲小朋', '小一班', 2, 0, '伙食费', '20.00', '40.00'])

  // The child's record shows the items the child takes.
  await page.goto(`${server.baseURL}/#/children`)
  await page.locator('.el-table__row', { hasText: '甲小朋' }).getByText('编辑').click()
  const record = page.locator('.el-dialog', { hasText: '编辑幼儿档案' })
  await expect(record.locator('.sd-child-fees')).toContainText(`校车费 ¥300.00 · ${month()} 起`)
  await expect(record.locator('.sd-child-fees')).toContainText('伙食费 ¥600.00 · 全员')
})
