import { test, expect, ADMIN, api, login } from './fixtures.js'

const card = (page, label) => page.locator('.sd-figure', { hasText: label })

test.describe('dashboard', () => {
  test('shows the day after a check-in, an abnormal morning check and a payment; cards lead to their screens', async ({
    page,
    server,
  }) => {
    const { token } = await api(server.baseURL, 'POST', '/api/auth/login', ADMIN)
    const klass = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '大一班', type: '大班', capacity: 30, status: 1 },
      token,
    )
    const addChild = (name, phone) =>
      api(
        server.baseURL,
        'POST',
        '/api/children',
        {
          name,
          gender: '男',
          birthday: '2020-05-01',
          class_id: klass.id,
          entry_date: '2023-09-01',
          guardian: '张伟',
          phone,
          relation: '父亲',
        },
        token,
      )
    const one = await addChild('张小宝', '13800000001')
    await addChild('张小贝', '13800000002')

    await login(page, server.baseURL, ADMIN)
    await expect(card(page, '晨检异常提醒')).toContainText('今日暂无异常')
    await expect(card(page, '今日考勤人数')).toContainText('出勤率 0.0%')
    await expect(page.getByText('今日暂无记录')).toBeVisible()

    const today = await page.evaluate(() => {
      const d = new Date()
      const pad = (n) => String(n).padStart(2, '0')
      return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
    })
    await api(server.baseURL, 'POST', '/api/attendance/check-in', { child_id: one.id }, token)
    await api(
      server.baseURL,
      'POST',
      '/api/morning-checks/batch',
      {
        date: today,
        class_id: klass.id,
        items: [
          {
            child_id: one.id,
            checked: true,
            temperature: 38.1,
            mental: '正常',
            skin: '正常',
            mouth: '正常',
            abnormal_note: '发热',
            handle: '家长接回',
            handle_remark: '',
          },
        ],
      },
      token,
    )
    const items = await api(server.baseURL, 'GET', '/api/fee-items', undefined, token)
    await api(
      server.baseURL,
      'POST',
      '/api/payments',
      {
        child_id: one.id,
        item_id: items[0].id,
        period: today.slice(0, 7),
        amount: 60000,
        method: '现金',
        paid_at: today,
        remark: '',
      },
      token,
    )

    await page.getByRole('button', { name: '刷新' }).click()
    await expect(card(page, '班级总数')).toContainText('1个')
    await expect(card(page, '在园幼儿总数')).toContainText('2人')
    await expect(card(page, '今日考勤人数')).toContainText('1/ 2 人')
    await expect(card(page, '今日考勤人数')).toContainText('出勤率 50.0%')
    await expect(card(page, '晨检异常提醒')).toContainText('请及时跟进处理')
    await expect(card(page, '晨检异常提醒')).toHaveClass(/alert/)
    const rows = page.locator('.el-table__body .el-table__row')
    await expect(rows).toHaveCount(3)
    await expect(page.getByText('共 3 条今日动态')).toBeVisible()
    await expect(rows.filter({ hasText: '缴费' })).toContainText(`${items[0].name} ¥600.00`)
    await expect(rows.filter({ hasText: '签到' })).toContainText('入园签到')

    for (const [label, target] of [
      ['班级总数', /#\/classes$/],
      ['在园幼儿总数', /#\/children$/],
      ['今日考勤人数', /#\/attendance$/],
      ['晨检异常提醒', /#\/morning$/],
    ]) {
      await page.goto(`${server.baseURL}/#/dashboard`)
      await card(page, label).click()
      await expect(page).toHaveURL(target)
    }
  })

  test('a teacher sees its own class in the header, and 班级总数 leads to attendance', async ({ page, server }) => {
    const { token } = await api(server.baseURL, 'POST', '/api/auth/login', ADMIN)
    const klass = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '小二班', type: '小班', capacity: 30, status: 1 },
      token,
    )
    const teacher = { username: 'teacher02', password: 'teach123', real_name: '二班老师' }
    await api(server.baseURL, 'POST', '/api/users', { ...teacher, role: 'teacher', class_id: klass.id }, token)
    await login(page, server.baseURL, teacher)
    await expect(page.locator('.sd-page-desc')).toContainText(
      /^\d{4}年\d{1,2}月\d{1,2}日 星期[日一二三四五六] · 老师视图 · 二班老师本班数据$/,
    )
    await card(page, '班级总数').click()
    await expect(page).toHaveURL(/#\/attendance$/)
  })
})
