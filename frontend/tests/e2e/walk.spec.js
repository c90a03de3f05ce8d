// A walk through every screen, tab and main dialog as the principal and as a
// teacher: the browser console must stay free of warnings and errors.
import { test, expect, ADMIN, api, adminToken, childBody, login } from './fixtures.js'

const TEACHER = { username: 'teacher01', password: 'teach123', real_name: '王老师' }

async function seed(baseURL) {
  const token = await adminToken(baseURL)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  await api(baseURL, 'POST', '/api/users', { ...TEACHER, role: 'teacher', class_id: klass.id }, token)
  const ids = []
  for (const [name, extra] of [
    ['张小明', { pickup_person: '张奶奶', allergy: '花生' }],
    ['李小红', {}],
    ['王乐乐', {}],
  ]) {
    ids.push((await api(baseURL, 'POST', '/api/children', childBody(klass.id, name, extra), token)).id)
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
  const items = ids.map((id) => ({ ...normal, child_id: id }))
  Object.assign(items[1], { temperature: 37.8, abnormal_note: '低热', handle: '家长接回' })
  await api(baseURL, 'POST', '/api/morning-checks/batch', { date: '', class_id: klass.id, items }, token)
  for (const id of ids.slice(0, 2)) await api(baseURL, 'POST', '/api/attendance/check-in', { child_id: id }, token)
  await api(baseURL, 'POST', '/api/attendance/check-out', { child_id: ids[1], pickup_person: '李家长' }, token)
  await api(
    baseURL,
    'POST',
    '/api/notices',
    { title: '秋季开放日', content: '本周五上午开放半日活动。', scope: 'all', pinned: true },
    token,
  )
  const fees = await api(baseURL, 'GET', '/api/fee-items', undefined, token)
  const day = new Date().toLocaleDateString('sv')
  await api(
    baseURL,
    'POST',
    '/api/payments',
    {
      child_id: ids[0],
      item_id: fees[0].id,
      period: day.slice(0, 7),
      amount: 60000,
      method: '微信',
      paid_at: day,
      remark: '',
    },
    token,
  )
}

// Each screen with its tabs and the dialogs its toolbar opens.
const SCREENS = [
  { path: 'dashboard', ready: '今日' },
  { path: 'children', ready: '张小明', dialogs: ['新增幼儿'] },
  { path: 'classes', principal: true, ready: '小一班', dialogs: ['新增班级'] },
  { path: 'morning', ready: '张小明', tabs: ['晨检记录', '异常台账'] },
  { path: 'attendance', ready: '张小明', tabs: ['接送记录', '考勤汇总', '因病缺勤追踪'] },
  { path: 'notices', ready: '秋季开放日', dialogs: ['发布通知'] },
  {
    path: 'fees',
    principal: true,
    ready: '缴费录入',
    tabs: ['缴费记录', '欠费查询', '退费明细', '收费方案'],
    dialogs: ['收费项目'],
  },
  { path: 'settings', principal: true, ready: 'teacher01', dialogs: ['新增账号'] },
  { path: 'logs', principal: true, ready: '登录' },
]

for (const [who, user] of [
  ['the principal', ADMIN],
  ['a teacher', TEACHER],
]) {
  test(`every screen as ${who} logs no warning or error`, async ({ page, server }) => {
    await seed(server.baseURL)
    const noise = []
    page.on('console', (m) => ['warning', 'error'].includes(m.type()) && noise.push(`${m.type()}: ${m.text()}`))
    page.on('pageerror', (e) => noise.push(`pageerror: ${e.message}`))

    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('button', { name: '创建管理员账号' }).click()
    await page.getByRole('button', { name: '知道了' }).click()
    await login(page, server.baseURL, user)
    const principal = user === ADMIN
    for (const screen of SCREENS) {
      if (screen.principal && !principal) continue
      await page.goto(`${server.baseURL}/#/${screen.path}`)
      await expect(page.locator('.sd-content').getByText(screen.ready).first()).toBeVisible()
      for (const tab of screen.tabs || []) {
        await page.getByRole('tab', { name: tab }).click()
        await page.waitForTimeout(300)
      }
      for (const opener of screen.dialogs || []) {
        const button = page.getByRole('button', { name: opener }).first()
        if (!(await button.isVisible())) continue
        await button.click()
        const dialog = page.locator('.el-dialog:visible').last()
        await dialog.waitFor()
        await page.keyboard.press('Escape')
        await expect(dialog).toBeHidden()
      }
    }
    await page.getByText('关于我们').click()
    await page.locator('.el-dialog', { hasText: '产品标识' }).getByRole('button', { name: '关闭', exact: true }).click()
    await page.locator('.sd-user-box').click()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: '修改密码' }).click()
    await page.locator('.el-dialog', { hasText: '确认修改' }).getByRole('button', { name: '取消' }).click()
    expect(noise).toEqual([])
  })
}
