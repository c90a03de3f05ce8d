import { test, expect, ADMIN, api, login, toast } from './fixtures.js'

// One class with four children; the token of the principal.
async function classOfFour(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const ids = {}
  for (const name of ['小明', '小红', '小刚', '小丽']) {
    const child = await api(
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
        status: '在园',
      },
      token,
    )
    ids[name] = child.id
  }
  return { token, ids }
}

const rosterRow = (page, table, name) => page.locator(`${table} .el-table__body .el-table__row`, { hasText: name })

test.describe('health follow-up', () => {
  test('three sick leaves with 发热 in one class raise the banner on 工作台; marking it handled clears it', async ({
    page,
    server,
  }) => {
    await classOfFour(server.baseURL)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/attendance`)

    const dialog = page.locator('.el-dialog', { hasText: '登记请假' })
    for (const [i, name] of ['小明', '小红', '小刚'].entries()) {
      await rosterRow(page, '.sd-attendance-roster', name).getByText('请假', { exact: true }).click()
      await expect(dialog).toContainText(`${name} · 小一班`)
      if (i === 0) {
        // Sick leave asks for the symptom; personal leave asks for nothing more.
        await dialog.getByRole('button', { name: '确认登记' }).click()
        await expect(toast(page, '请选择症状')).toBeVisible()
        await dialog.getByText('事假', { exact: true }).click()
        await expect(dialog.getByText('症状')).toBeHidden()
        await dialog.getByText('病假', { exact: true }).click()
      }
      await dialog.locator('.el-select').click()
      await page.locator('.el-select-dropdown__item:visible', { hasText: '发热' }).click()
      if (i === 2) await dialog.getByPlaceholder('如：手足口病、水痘、流感（选填）').fill('流感')
      await dialog.getByRole('button', { name: '确认登记' }).click()
      await expect(dialog).toBeHidden()
      await expect(rosterRow(page, '.sd-attendance-roster', name)).toContainText('请假（病假）')
    }

    await page.getByRole('tab', { name: '因病缺勤追踪' }).click()
    const register = page.locator('.sd-followups .el-table__body .el-table__row')
    await expect(register).toHaveCount(3)
    await expect(register.filter({ hasText: '小刚' })).toContainText('流感')
    await expect(register.first()).toContainText('未返园')

    await page.goto(`${server.baseURL}/#/dashboard`)
    const banner = page.locator('.sd-health-alert')
    await expect(banner).toHaveCount(1)
    await expect(banner).toContainText('小一班 3 名幼儿出现「发热」')
    await expect(banner).toContainText('小明、小红、小刚')
    await expect(page.locator('.sd-figure', { hasText: '今日考勤人数' })).toContainText('请假 3（病假 3）')

    await banner.getByRole('button', { name: '标记已处理' }).click()
    const handle = page.locator('.el-dialog', { hasText: '处理预警' })
    await handle.getByRole('button', { name: '已处理' }).click()
    await expect(toast(page, '请填写处理说明')).toBeVisible()
    await handle.getByPlaceholder('如：已通知家长、已上报并完成消毒').fill('已通知家长，已上报')
    await handle.getByRole('button', { name: '已处理' }).click()
    await expect(toast(page, '预警已处理')).toBeVisible()
    await expect(banner).toHaveCount(0)
    await page.reload()
    await expect(page.locator('.sd-figure', { hasText: '今日考勤人数' })).toBeVisible()
    await expect(banner).toHaveCount(0)
  })

  test('the principal sets the thresholds on the settings screen; two cases then raise the banner', async ({
    page,
    server,
  }) => {
    const { token, ids } = await classOfFour(server.baseURL)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/settings`)
    const card = page.locator('.sd-thresholds')
    const dayCount = card.locator('.el-form-item', { hasText: '单日人数' }).locator('input')
    await expect(dayCount).toHaveValue('3')
    await dayCount.fill('2')
    await card.getByRole('button', { name: '保存预警阈值' }).click()
    await expect(toast(page, '预警阈值已保存')).toBeVisible()

    for (const name of ['小明', '小红']) {
      await api(
        server.baseURL,
        'POST',
        '/api/attendance/leave',
        { child_id: ids[name], leave_type: '病假', symptom: '红眼' },
        token,
      )
    }
    await page.goto(`${server.baseURL}/#/morning`)
    await expect(page.locator('.sd-health-alert')).toContainText('小一班 2 名幼儿出现「红眼」')
  })

  test('the morning entry leaves a child on leave unticked and saving skips it', async ({ page, server }) => {
    const { token, ids } = await classOfFour(server.baseURL)
    await api(
      server.baseURL,
      'POST',
      '/api/attendance/leave',
      { child_id: ids['小红'], leave_type: '病假', symptom: '腹泻' },
      token,
    )
    await api(server.baseURL, 'POST', '/api/attendance/leave', { child_id: ids['小丽'], leave_type: '事假' }, token)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/morning`)

    const row = (name) => rosterRow(page, '.sd-morning-roster', name)
    await expect(row('小红')).toContainText('请假（病假·腹泻）')
    await expect(row('小丽')).toContainText('请假（事假）')
    await expect(row('小明')).toContainText('待保存')
    await expect(row('小红').locator('.el-checkbox')).not.toHaveClass(/is-checked/)
    await page.getByRole('button', { name: '一键全部正常' }).click()
    await expect(row('小红').locator('.el-checkbox')).not.toHaveClass(/is-checked/)

    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '晨检记录已保存')).toBeVisible()
    await expect(row('小明')).toContainText('已录入')
    await expect(row('小刚')).toContainText('已录入')
    await expect(row('小红')).toContainText('请假（病假·腹泻）')
    const saved = await api(server.baseURL, 'GET', '/api/morning-checks', undefined, token)
    expect(saved.list.map((r) => r.child_name).sort()).toEqual(['小刚', '小明'])

    // Ticked on purpose, the child is checked after all.
    await row('小丽').locator('.el-checkbox').click()
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(row('小丽')).toContainText('已录入')
  })
})
