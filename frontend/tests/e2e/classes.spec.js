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

const rowOf = (page, name) => page.locator('.el-table__body-wrapper tr', { hasText: name })
const linkIn = (page, name, link) =>
  page
    .locator('.el-table__fixed-right tr, .el-table__body-wrapper tr', { hasText: name })
    .getByText(link, { exact: true })
    .first()

test.describe('classes screen', () => {
  test('a class with its teacher, a refusal, the capacity mark, the export and a delete', async ({
    page,
    server,
  }, testInfo) => {
    await createTeacher(server.baseURL) // 王老师, bound to 小一班
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/classes`)
    await expect(page.locator('.sd-page-desc')).toHaveText('班级设置、带班老师绑定与班级幼儿清单')
    await expect(page.getByText('共 1 个班级')).toBeVisible()

    const dialog = page.locator('.el-dialog', { hasText: '带班老师' })
    await page.getByRole('button', { name: '新增班级' }).click()
    await expect(dialog.locator('.el-dialog__title')).toHaveText('新增班级')
    await expect(dialog).toContainText('一位老师只归属一个班级，绑定后将同步更新老师账号的班级。')
    await dialog.getByPlaceholder('如：小一班').fill('中')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(dialog.locator('.el-form-item__error')).toHaveText('班级名称需为 2—30 个字符')
    // The name of a live class is refused by the server; the dialog stays.
    await dialog.getByPlaceholder('如：小一班').fill('小一班')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '班级名称已存在')).toBeVisible()
    await expect(dialog).toBeVisible()

    // Binding 王老师 here leaves 小一班 without a teacher.
    await dialog.getByPlaceholder('如：小一班').fill('中一班')
    await dialog.locator('.el-form-item', { hasText: '带班老师' }).locator('.el-select').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '王老师（teacher01）' }).click()
    await dialog.locator('.el-input-number input').fill('1')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(toast(page, '班级已创建')).toBeVisible()
    await expect(rowOf(page, '中一班').locator('td').nth(2)).toHaveText('王老师')
    await expect(rowOf(page, '中一班').locator('td').nth(3)).toHaveText('0 / 1 人')
    await expect(rowOf(page, '小一班').locator('td').nth(2)).toHaveText('未绑定')
    await expect(rowOf(page, '中一班').locator('td').nth(4)).toHaveText('启用')

    // Two children in a class of one: the count in bold red.
    const token = await adminToken(server.baseURL)
    const mid = (await api(server.baseURL, 'GET', '/api/options/classes', undefined, token)).find(
      (c) => c.name === '中一班',
    )
    for (const name of ['甲甲', '乙乙'])
      await api(server.baseURL, 'POST', '/api/children', childBody(mid.id, name), token)
    await page.getByRole('button', { name: '查询' }).click()
    const count = rowOf(page, '中一班').locator('td').nth(3).locator('span').first()
    await expect(count).toHaveText('2')
    await expect(count).toHaveCSS('color', 'rgb(207, 19, 34)')
    await expect(count).toHaveCSS('font-weight', '700')

    const book = await exportedWorkbook(page, page.getByRole('button', { name: '导出Excel' }), testInfo.outputDir)
    expect(book.sheet).toBe('班级列表')
    expect(book.rows[0].slice(0, 3)).toEqual(['班级名称', '班型', '带班老师'])
    expect(
      book.rows
        .slice(1)
        .map((r) => r[0])
        .sort(),
    ).toEqual(['中一班', '小一班'])

    // Deleting a class with children is refused; an empty one goes.
    const box = page.locator('.el-message-box')
    await linkIn(page, '中一班', '删除').click()
    await expect(box).toContainText('确认删除班级「中一班」？班级内仍有在园幼儿时无法删除。')
    await box.getByRole('button', { name: '确认删除' }).click()
    await expect(toast(page, '该班级仍有在园幼儿，请先转班后再删除')).toBeVisible()
    await linkIn(page, '小一班', '删除').click()
    await box.getByRole('button', { name: '确认删除' }).click()
    await expect(toast(page, '已删除')).toBeVisible()
    await expect(page.getByText('共 1 个班级')).toBeVisible()
  })

  test('the children drawer pages by ten and searches from page 1', async ({ page, server }) => {
    const token = await adminToken(server.baseURL)
    const klass = await api(
      server.baseURL,
      'POST',
      '/api/classes',
      { name: '大二班', type: '大班', capacity: 30, status: 1 },
      token,
    )
    for (let i = 1; i <= 23; i++)
      await api(server.baseURL, 'POST', '/api/children', childBody(klass.id, `童${String(i).padStart(2, '0')}`), token)
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/classes`)
    await linkIn(page, '大二班', '幼儿清单').click()
    const drawer = page.locator('.el-drawer')
    await expect(drawer.locator('.el-drawer__header')).toContainText('大二班 · 幼儿清单')
    await expect(drawer.getByText('共 23 人')).toBeVisible()
    await expect(drawer.locator('.el-table__body-wrapper tr')).toHaveCount(10)
    await drawer.locator('.el-pager li', { hasText: '3' }).click()
    await expect(drawer.locator('.el-table__body-wrapper tr')).toHaveCount(3)
    await drawer.getByPlaceholder('搜索姓名 / 学号').fill('童1')
    await drawer.getByPlaceholder('搜索姓名 / 学号').press('Enter')
    await expect(drawer.getByText('共 10 人')).toBeVisible()
    await expect(drawer.locator('.el-pager li.is-active')).toHaveText('1')
    await expect(drawer.locator('.el-table__body-wrapper tr').first().locator('td').nth(6)).toHaveText('在园')
  })
})
