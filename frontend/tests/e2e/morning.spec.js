import { test, expect, ADMIN, api, exportedWorkbook, login, toast } from './fixtures.js'

// One class with three children and its teacher.
async function classOfThree(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const child = (name, allergy = '') =>
    api(
      baseURL,
      'POST',
      '/api/children',
      {
        name,
        gender: '男',
        birthday: '2022-03-01',
        class_id: klass.id,
        entry_date: '2025-09-01',
        guardian: '李华',
        phone: '13800000000',
        allergy,
        status: '在园',
      },
      token,
    )
  for (const [name, allergy] of [
    ['小明', '花生'],
    ['小红', ''],
    ['小刚', ''],
  ])
    await child(name, allergy)
  const teacher = { username: 'teacher01', password: 'teach123', real_name: '王老师' }
  await api(baseURL, 'POST', '/api/users', { ...teacher, role: 'teacher', class_id: klass.id }, token)
  return teacher
}

const chips = (page) => page.locator('.sd-summary-chips .sd-chip')
const rosterRow = (page, name) => page.locator('.sd-morning-roster .el-table__body .el-table__row', { hasText: name })

async function pick(page, select, option) {
  await select.click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).click()
}

test.describe('morning checks', () => {
  test('a teacher saves the roster with one abnormal child, then meets the locked rows', async ({ page, server }) => {
    const teacher = await classOfThree(server.baseURL)
    await login(page, server.baseURL, teacher)
    await page.goto(`${server.baseURL}/#/morning`)

    await expect(rosterRow(page, '小明')).toBeVisible()
    await expect(chips(page)).toHaveText(['应检 3', '已检 0', '异常 0', '未检 3'])
    await rosterRow(page, '小明').locator('.el-tag', { hasText: '过敏' }).hover()
    await expect(page.locator('.el-popper:visible', { hasText: '过敏史：花生' })).toBeVisible()

    // A fever enables the handling fields; saving without a choice is stopped.
    const red = rosterRow(page, '小红')
    const handle = red.locator('.el-select__wrapper').nth(3)
    await expect(handle).toHaveClass(/is-disabled/)
    await red.locator('.el-input-number input').fill('37.5')
    await red.locator('.el-input-number input').press('Tab')
    await expect(handle).not.toHaveClass(/is-disabled/)
    // 小刚 is left for later.
    const gang = rosterRow(page, '小刚')
    await gang.locator('.el-checkbox').click()
    await expect(gang).toContainText('未晨检')
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '请为「小红」选择处理方式')).toBeVisible()

    await pick(page, handle, '留观')
    await red.getByPlaceholder('处理说明').fill('午前复测')
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '晨检记录已保存').last()).toBeVisible()
    await expect(chips(page)).toHaveText(['应检 3', '已检 2', '异常 1', '未检 1'])

    // Saved rows are locked for the teacher; the reloaded row is ticked again.
    for (const name of ['小明', '小红']) {
      await expect(rosterRow(page, name)).toContainText('已录入')
      await expect(rosterRow(page, name)).toContainText('锁定')
    }
    await expect(red.locator('.el-input-number')).toHaveClass(/is-disabled/)
    await expect(gang).toContainText('待保存')
    await page.getByRole('button', { name: '一键全部正常' }).click()
    await expect(red.locator('.el-input-number input')).toHaveValue('37.5')
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '晨检记录已保存').last()).toBeVisible()
    await expect(chips(page)).toHaveText(['应检 3', '已检 3', '异常 1', '未检 0'])
    await expect(page.getByRole('button', { name: '导出Excel' })).toBeHidden()

    await page.getByRole('tab', { name: '晨检记录' }).click()
    await expect(page.locator('.sd-toolbar-actions.sd-muted')).toHaveText('共 3 条')
    await page.getByRole('tab', { name: '异常台账' }).click()
    await expect(page.getByText('仅显示异常记录')).toBeVisible()
    await expect(page.locator('.sd-toolbar-actions.sd-muted')).toHaveText('仅显示异常记录 共 1 条')
    const record = page.locator('.el-table__body .el-table__row', { hasText: '小红' }).last()
    await expect(record).toContainText('37.5 ℃')
    await expect(record).toContainText('体温 37.5℃')
    await expect(record).toContainText('留观')
    await expect(record).toContainText('王老师')
  })

  test('the principal edits saved rows, whose tick box stays ticked and disabled, and exports the records', async ({
    page,
    server,
  }, testInfo) => {
    const teacher = await classOfThree(server.baseURL)
    await login(page, server.baseURL, teacher)
    await page.goto(`${server.baseURL}/#/morning`)
    await expect(rosterRow(page, '小明')).toBeVisible()
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '晨检记录已保存').last()).toBeVisible()

    await page.evaluate(() => localStorage.clear())
    await login(page, server.baseURL, ADMIN)
    await page.goto(`${server.baseURL}/#/morning`)
    const ming = rosterRow(page, '小明')
    await expect(ming).toContainText('已录入')
    await expect(ming).not.toContainText('锁定')
    await expect(ming.locator('.el-checkbox')).toHaveClass(/is-checked/)
    await expect(ming.locator('.el-checkbox')).toHaveClass(/is-disabled/)
    await pick(page, ming.locator('.el-select__wrapper').nth(2), '异常')
    await pick(page, ming.locator('.el-select__wrapper').nth(3), '就医')
    await page.getByRole('button', { name: '保存晨检' }).click()
    await expect(toast(page, '晨检记录已保存').last()).toBeVisible()
    await expect(chips(page)).toHaveText(['应检 3', '已检 3', '异常 1', '未检 0'])

    await page.getByRole('button', { name: '导出Excel' }).click()
    await expect(toast(page, '请切换到晨检记录或异常台账后导出')).toBeVisible()
    await page.getByRole('tab', { name: '异常台账' }).click()
    const record = page.locator('.el-table__body .el-table__row', { hasText: '小明' }).last()
    await expect(record).toContainText('口腔咽部异常')
    await expect(record).toContainText('就医')

    // The records tab exports the day's checks, newest first.
    await page.getByRole('tab', { name: '晨检记录' }).click()
    const asked = page.waitForRequest((r) => r.url().includes('/api/exports/morning-checks'))
    const book = await exportedWorkbook(page, page.getByRole('button', { name: '导出Excel' }), testInfo.outputDir)
    const params = new URL((await asked).url()).searchParams
    expect([...params.keys()].sort()).toEqual(['abnormal', 'class_id', 'date_from', 'date_to', 'keyword'])
    expect(params.get('abnormal')).toBe('')
    expect(book.name).toMatch(/^晨检记录_\d{8}_\d{4}\.xlsx$/)
    expect(book.sheet).toBe('晨检记录')
    expect(book.rows[0].slice(4, 10)).toEqual(['体温(℃)', '精神状态', '皮肤', '口腔咽部', '结果', '异常备注'])
    expect(book.rows.slice(1).map((r) => r[2])).toEqual(['小刚', '小红', '小明'])
    const exported = book.rows[3]
    expect([exported[4], exported[7], exported[8], exported[10]]).toEqual(['36.5', '异常', '异常', '就医'])
    expect(book.rows[2][8]).toBe('正常')
  })
})
