import {
  test,
  expect,
  ADMIN,
  api,
  adminToken,
  childBody,
  createTeacher,
  exportedWorkbook,
  login,
  toast,
} from './fixtures.js'

// Whole years as the screen counts them, from the test's own clock.
function ageOn(birthday, now = new Date()) {
  const [y, m, d] = birthday.split('-').map(Number)
  const before = now.getMonth() + 1 < m || (now.getMonth() + 1 === m && now.getDate() < d)
  return now.getFullYear() - y - (before ? 1 : 0)
}

async function pickDate(dialog, placeholder, day) {
  const input = dialog.getByPlaceholder(placeholder)
  await input.fill(day)
  await input.press('Enter')
}

async function choose(page, select, option) {
  await select.click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click()
}

test.describe('children screen', () => {
  test('the principal creates, changes, exports and deletes a child', async ({ page, server }, testInfo) => {
    const token = await adminToken(server.baseURL)
    const klass = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '小一班', type: '小班', capacity: 30, status: 1 },
      token,
    )
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/children`)
    await expect(page.locator('.sd-page-title')).toHaveText('幼儿档案')
    await expect(page.locator('.sd-page-desc')).toHaveText('幼儿基础信息、家长联系人、过敏史与分班管理')
    await expect(page.locator('.el-table__empty-text')).toHaveText('暂无幼儿档案')
    await expect(page.getByText('共 0 名幼儿')).toBeVisible()

    // Create: the only class is chosen already; the rules speak first.
    await page.getByRole('button', { name: '新增幼儿' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '基础信息' })
    await expect(dialog.locator('.el-dialog__title')).toHaveText('新增幼儿档案')
    await expect(dialog.locator('.el-form-item', { hasText: '所在班级' })).toContainText('小一班')
    await expect(dialog.getByRole('radio', { name: '男' })).toBeChecked()
    await dialog.getByRole('button', { name: '保存' }).click()
    for (const message of ['请输入幼儿姓名', '请选择出生日期', '请选择入园日期', '请输入家长姓名', '请输入联系电话']) {
      await expect(dialog.locator('.el-form-item__error', { hasText: message })).toBeVisible()
    }
    await dialog.getByPlaceholder('2—20 个字符').fill('张')
    await dialog.getByPlaceholder('2—20 个字符').blur()
    await expect(dialog.locator('.el-form-item__error', { hasText: '姓名需为 2—20 个字符' })).toBeVisible()
    await dialog.getByPlaceholder('2—20 个字符').fill('张小明')
    await pickDate(dialog, '选择出生日期', '2020-05-10')
    await pickDate(dialog, '选择入园日期', '2023-09-01')
    await dialog.getByPlaceholder('主要联系人').fill('张伟')
    await choose(page, dialog.locator('.el-form-item', { hasText: '与幼儿关系' }).locator('.el-select'), '父亲')
    await dialog.getByPlaceholder('手机号或带区号固话').fill('1380013800')
    await dialog.getByPlaceholder('手机号或带区号固话').blur()
    await expect(dialog.locator('.el-form-item__error', { hasText: '请填写正确的手机号或带区号固话' })).toBeVisible()
    await dialog.getByPlaceholder('手机号或带区号固话').fill('13800138000')
    await dialog.getByPlaceholder('如：花生过敏、牛奶过敏；无则留空').fill('花生过敏')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '幼儿档案已创建')).toBeVisible()
    await expect(dialog).toBeHidden()

    const row = page.locator('.el-table__body-wrapper tr').first()
    const cells = row.locator('td')
    await expect(cells.nth(0)).toHaveText('SD000001')
    await expect(cells.nth(1)).toHaveText('张小明男')
    await expect(cells.nth(1).locator('.sd-gender')).toHaveCSS('color', 'rgb(22, 119, 255)')
    await expect(cells.nth(2)).toHaveText('小一班')
    await expect(cells.nth(3)).toHaveText(`2020-05-10（${ageOn('2020-05-10')}岁）`)
    await expect(cells.nth(4)).toHaveText('张伟（父亲）')
    await expect(cells.nth(5)).toHaveText('13800138000')
    await expect(cells.nth(6)).toHaveText('有过敏')
    await expect(cells.nth(7)).toHaveText('在园')
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()

    // Change: the dialog holds the row; the list shows the new status.
    await page.locator('.el-table__fixed-right, .el-table__body-wrapper').getByText('编辑').first().click()
    await expect(dialog.locator('.el-dialog__title')).toHaveText('编辑幼儿档案')
    await expect(dialog.getByPlaceholder('2—20 个字符')).toHaveValue('张小明')
    await expect(dialog.getByPlaceholder('手机号或带区号固话')).toHaveValue('13800138000')
    await choose(page, dialog.locator('.el-form-item', { hasText: '幼儿状态' }).locator('.el-select'), '离园')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '档案已更新')).toBeVisible()
    await expect(cells.nth(7)).toHaveText('离园')

    // A refusal from the server: the class was disabled while the dialog was open.
    await page.getByRole('button', { name: '新增幼儿' }).click()
    await dialog.getByPlaceholder('2—20 个字符').fill('王小红')
    await pickDate(dialog, '选择出生日期', '2021-01-02')
    await pickDate(dialog, '选择入园日期', '2024-09-01')
    await dialog.getByPlaceholder('主要联系人').fill('王芳')
    await dialog.getByPlaceholder('手机号或带区号固话').fill('010-12345678')
    await api(
      server.baseURL,
      'PUT',
      `/api/classes/${klass.id}`,
      { name: '小一班', type: '小班', capacity: 30, status: 0 },
      token,
    )
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '请选择启用状态的班级')).toBeVisible()
    await expect(dialog).toBeVisible()
    await expect(dialog.getByPlaceholder('2—20 个字符')).toHaveValue('王小红')
    await dialog.getByRole('button', { name: '取消' }).click()
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()

    // Export: the workbook the browser saved.
    const book = await exportedWorkbook(page, page.getByRole('button', { name: '导出Excel' }), testInfo.outputDir)
    expect(book.name).toMatch(/\.xlsx$/)
    expect(book.sheet).toBe('幼儿档案')
    expect(book.rows[0].slice(0, 5)).toEqual(['学号', '姓名', '性别', '出生日期', '班级'])
    expect(book.rows.slice(1).map((r) => r.slice(0, 2))).toEqual([['SD000001', '张小明']])
    await expect(toast(page, '导出成功')).toBeVisible()

    // Delete: cancelled once, then confirmed.
    const box = page.locator('.el-message-box')
    await page.locator('.el-table__fixed-right, .el-table__body-wrapper').getByText('删除').first().click()
    await expect(box.locator('.el-message-box__title')).toHaveText('删除确认')
    await expect(box).toContainText('确认删除幼儿「张小明」的档案？此操作不可恢复。')
    await box.getByRole('button', { name: '取消' }).click()
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()
    await page.locator('.el-table__fixed-right, .el-table__body-wrapper').getByText('删除').first().click()
    await box.getByRole('button', { name: '确认删除' }).click()
    await expect(toast(page, '已删除')).toBeVisible()
    await expect(page.getByText('共 0 名幼儿')).toBeVisible()
    await expect(page.locator('.el-table__empty-text')).toHaveText('暂无幼儿档案')
  })

  test('filters search at once and the last row of a page takes the list a page back', async ({ page, server }) => {
    const token = await adminToken(server.baseURL)
    const a = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '小一班', type: '小班', capacity: 30, status: 1 },
      token,
    )
    const b = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '大一班', type: '大班', capacity: 30, status: 1 },
      token,
    )
    for (let i = 1; i <= 21; i++)
      await api(server.baseURL, 'POST', '/api/children', childBody(a.id, `甲童${String(i).padStart(2, '0')}`), token)
    await api(server.baseURL, 'POST', '/api/children', childBody(b.id, '乙童', { status: '毕业' }), token)

    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/children`)
    await expect(page.getByText('共 22 名幼儿')).toBeVisible()
    // Two classes on offer: none is chosen for a new child.
    await page.getByRole('button', { name: '新增幼儿' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '基础信息' })
    await expect(
      dialog.locator('.el-form-item', { hasText: '所在班级' }).locator('.el-select__placeholder'),
    ).toHaveText('请选择班级')
    await dialog.getByRole('button', { name: '取消' }).click()

    await choose(page, page.locator('.sd-filter .el-select').first(), '大一班')
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()
    await page.getByRole('button', { name: '重置' }).click()
    await expect(page.getByText('共 22 名幼儿')).toBeVisible()
    await choose(page, page.locator('.sd-filter .el-select').nth(1), '毕业')
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()
    await expect(page.locator('.el-table__body-wrapper tr').first().locator('td').nth(7)).toHaveText('毕业')
    await page.getByRole('button', { name: '重置' }).click()
    await page.getByPlaceholder('姓名 / 家长 / 电话 / 学号').fill('甲童2')
    await page.getByPlaceholder('姓名 / 家长 / 电话 / 学号').press('Enter')
    await expect(page.getByText('共 2 名幼儿')).toBeVisible()
    await page.getByRole('button', { name: '重置' }).click()

    // Page 2 holds two rows; removing them one by one ends on page 1.
    const removeFirst = async () => {
      await page.locator('.el-table__fixed-right, .el-table__body-wrapper').getByText('删除').first().click()
      await page.locator('.el-message-box').getByRole('button', { name: '确认删除' }).click()
    }
    await page.locator('.el-pager li', { hasText: '2' }).click()
    await expect(page.locator('.el-table__body-wrapper tr')).toHaveCount(2)
    await removeFirst()
    await expect(page.locator('.el-table__body-wrapper tr')).toHaveCount(1)
    await expect(page.locator('.el-pager li.is-active')).toHaveText('2')
    await removeFirst()
    await expect(page.locator('.el-pager li.is-active')).toHaveText('1')
    await expect(page.locator('.el-table__body-wrapper tr')).toHaveCount(20)
    await expect(page.getByText('共 20 名幼儿')).toBeVisible()
  })

  test('a teacher sees the own class only, without export or delete', async ({ page, server }) => {
    const teacher = await createTeacher(server.baseURL)
    const token = await adminToken(server.baseURL)
    const other = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '大一班', type: '大班', capacity: 30, status: 1 },
      token,
    )
    await api(server.baseURL, 'POST', '/api/children', childBody(other.id, '别班童'), token)

    await login(page, server.baseURL, teacher)
    await page.goto(`${server.baseURL}/#/children`)
    await expect(page.getByText('共 0 名幼儿')).toBeVisible()
    await expect(page.getByRole('button', { name: '导出Excel' })).toHaveCount(0)
    await expect(page.getByRole('button', { name: '导入Excel' })).toHaveCount(0)
    await page.locator('.sd-filter .el-select').first().click()
    await expect(page.locator('.el-select-dropdown__item:visible')).toHaveText(['小一班'])
    await page.keyboard.press('Escape')

    // The only class comes chosen; the teacher's new child has no delete link.
    await page.getByRole('button', { name: '新增幼儿' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '基础信息' })
    await dialog.getByPlaceholder('2—20 个字符').fill('赵小龙')
    await pickDate(dialog, '选择出生日期', '2021-06-01')
    await pickDate(dialog, '选择入园日期', '2024-09-01')
    await dialog.getByPlaceholder('主要联系人').fill('赵强')
    await dialog.getByPlaceholder('手机号或带区号固话').fill('13700137000')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '幼儿档案已创建')).toBeVisible()
    await expect(page.getByText('共 1 名幼儿')).toBeVisible()
    await expect(page.locator('.el-table').getByText('编辑').first()).toBeVisible()
    await expect(page.locator('.el-table').getByText('删除')).toHaveCount(0)
  })

  test("a teacher without a class gets the server's refusal", async ({ page, server }) => {
    const teacher = await createTeacher(server.baseURL)
    const token = await adminToken(server.baseURL)
    const [klass] = await api(server.baseURL, 'GET', '/api/options/classes', undefined, token)
    await api(server.baseURL, 'DELETE', `/api/classes/${klass.id}`, undefined, token)
    await login(page, server.baseURL, teacher)
    await page.goto(`${server.baseURL}/#/children`)
    // Both of the screen's reads are refused: the second toast replaces the first.
    await expect(toast(page, '当前账号未绑定班级，请联系园长').last()).toBeVisible()
    await page.locator('.sd-filter .el-select').first().click()
    await expect(page.locator('.el-select-dropdown__item:visible')).toHaveCount(0)
  })
})
