import { test, expect, ADMIN, api, login, toast } from './fixtures.js'

async function adminToken(baseURL) {
  return (await api(baseURL, 'POST', '/api/auth/login', ADMIN)).token
}

test.describe('user management', () => {
  test('creates a teacher bound to a class and resets its password', async ({ page, server }) => {
    const token = await adminToken(server.baseURL)
    await api(server.baseURL, 'POST', '/api/classes', { name: '小一班', type: '小班', capacity: 30, status: 1 }, token)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/settings`)

    const table = page.locator('.el-table').first()
    const adminRow = table.locator('.el-table__row', { hasText: 'admin' })
    await expect(adminRow).toContainText('全园')
    await expect(page.getByText('共 1 个账号')).toBeVisible()

    await page.getByRole('button', { name: '新增账号' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '新增账号' })
    await dialog.getByPlaceholder('3—20 位字母、数字或下划线').fill('teacher01')
    await dialog.getByPlaceholder('2—20 个字符').fill('王老师')
    // 园长 hides and empties the class; back to 老师 asks for it again.
    await dialog.getByText('园长', { exact: true }).click()
    await expect(dialog.getByText('绑定班级')).toBeHidden()
    await dialog.getByText('老师', { exact: true }).click()
    await dialog.getByPlaceholder('6—64 位').fill('teach123')
    await dialog.getByPlaceholder('再次输入初始密码').fill('teach124')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(dialog.getByText('两次输入的密码不一致')).toBeVisible()
    await expect(dialog.getByText('老师账号必须绑定班级')).toBeVisible()

    await dialog.getByPlaceholder('再次输入初始密码').fill('teach123')
    await dialog.locator('.el-select', { hasText: '请选择班级' }).click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '小一班' }).click()
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '账号已创建')).toBeVisible()
    await expect(dialog).toBeHidden()
    const teacherRow = table.locator('.el-table__row', { hasText: 'teacher01' })
    await expect(teacherRow).toContainText('小一班')
    await expect(teacherRow).toContainText('老师')

    await teacherRow.getByText('重置密码').click()
    const reset = page.locator('.el-dialog', { hasText: '即将重置账号「teacher01」的登录密码' })
    await reset.getByPlaceholder('6—64 位').fill('fresh456')
    await reset.getByPlaceholder('再次输入新密码').fill('fresh456')
    await reset.getByRole('button', { name: '确认重置' }).click()
    await expect(toast(page, '密码已重置')).toBeVisible()
    await expect(reset).toBeHidden()

    const again = await api(server.baseURL, 'POST', '/api/auth/login', { username: 'teacher01', password: 'fresh456' })
    expect(again.user.class_id).toBeGreaterThan(0)
  })

  test('a principal account is sent without a class', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/settings`)
    await page.getByRole('button', { name: '新增账号' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '新增账号' })
    await dialog.getByPlaceholder('3—20 位字母、数字或下划线').fill('head02')
    await dialog.getByPlaceholder('2—20 个字符').fill('李园长')
    await dialog.getByText('园长', { exact: true }).click()
    await dialog.getByPlaceholder('6—64 位').fill('head1234')
    await dialog.getByPlaceholder('再次输入初始密码').fill('head1234')
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/users') && r.method() === 'POST')
    await dialog.getByRole('button', { name: '保存' }).click()
    expect((await sent).postDataJSON()).toEqual({
      username: 'head02',
      real_name: '李园长',
      role: 'principal',
      class_id: 0,
      password: 'head1234',
    })
    await expect(toast(page, '账号已创建')).toBeVisible()
  })
})

test.describe('operation log', () => {
  test('filters by module and by days, and clears back to every day', async ({ page, server }) => {
    const token = await adminToken(server.baseURL)
    await api(server.baseURL, 'POST', '/api/classes', { name: '中一班', type: '中班', capacity: 30, status: 1 }, token)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/logs`)
    const rows = page.locator('.el-table__body .el-table__row')
    await expect(rows).toHaveCount(3) // two logins and the class
    await expect(page.getByText('共 3 条日志')).toBeVisible()

    await page.locator('.el-select', { hasText: '全部模块' }).click()
    const choices = page.locator('.el-select-dropdown__item:visible')
    await expect(choices).toHaveText([
      '登录',
      '幼儿档案',
      '班级管理',
      '晨检管理',
      '接送考勤',
      '通知公告',
      '收费登记',
      '收费管理',
      '用户管理',
      '操作日志',
    ])
    await choices.filter({ hasText: '班级管理' }).click()
    await expect(rows).toHaveCount(1)
    await expect(rows.first()).toContainText('新增班级 中一班')

    await page.getByRole('button', { name: '重置' }).click()
    await expect(rows).toHaveCount(3)

    // A range in the past lists nothing at once; clearing it lists every day again.
    await page.getByPlaceholder('开始日期').fill('2020-01-01')
    await page.getByPlaceholder('结束日期').fill('2020-01-02')
    await page.getByPlaceholder('结束日期').press('Enter')
    await expect(page.getByText('暂无操作日志')).toBeVisible()
    await page.locator('.el-date-editor').hover()
    await page.locator('.el-date-editor .el-range__close-icon').click()
    await expect(rows).toHaveCount(3)
  })
})

test.describe('backups and the log export', () => {
  test('a backup on request is listed first, with its folder', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/settings`)
    const card = page.locator('.sd-backup-card')
    await expect(card).toContainText('备份文件保存在：')
    await expect(card).toContainText('backups；每次备份为完整数据库副本，最多保留最近 30 份。')
    const before = await card.locator('.el-table__row').count()

    await card.getByRole('button', { name: '立即备份' }).click()
    const done = toast(page, '备份完成：')
    await expect(done).toBeVisible()
    const fileName = (await done.textContent()).replace('备份完成：', '').trim()
    expect(fileName).toMatch(/^sproutdesk_.*\.db$/)
    const rows = card.locator('.el-table__row')
    await expect(rows).toHaveCount(before + 1)
    await expect(rows.first()).toContainText(fileName)
    await expect(rows.first()).toContainText(/\d+ KB|\d+\.\d\d MB/)
  })

  test('the log filtered by module is exported as it is shown', async ({ page, server }) => {
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/logs`)
    await page.locator('.el-select', { hasText: '全部模块' }).click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '登录' }).click()
    await expect(page.locator('.el-table__body .el-table__row')).toHaveCount(1)
    const asked = page.waitForRequest((r) => r.url().includes('/api/exports/logs'))
    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出Excel' }).click()
    expect(new URL((await asked).url()).searchParams.get('module')).toBe('登录')
    expect((await download).suggestedFilename()).toMatch(/^操作日志.*\.xlsx$/)
  })
})
