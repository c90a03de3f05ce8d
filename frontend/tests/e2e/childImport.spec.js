import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { test, expect, ADMIN, api, adminToken, login, toast } from './fixtures.js'

// Fills the downloaded template as a user would, with openpyxl: the example
// row stays, two children pass, one has a phone number that cannot be right.
const FILL = `
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["幼儿档案"]
ws.append(["陈小果", "女", "2021/3/5", "小一班", "2024-09-01", "陈爸爸", "父亲", 13900139001])
ws.append(["林小树", "男", "2021年4月6日", "小一班", "2024-09-01", "林妈妈", "母亲", "13900139002"])
ws.append(["周小云", "女", "2021-05-07", "小一班", "2024-09-01", "周妈妈", "母亲", "12345"])
wb.save(sys.argv[2])
`

test('the principal imports the valid rows of a filled-in template', async ({ page, server }, testInfo) => {
  const token = await adminToken(server.baseURL)
  await api(server.baseURL, 'POST', '/api/classes', { name: '小一班', type: '小班', capacity: 30, status: 1 }, token)
  await login(page, server.baseURL, ADMIN)
  await page.goto(`${server.baseURL}/#/children`)
  await expect(page.getByText('共 0 名幼儿')).toBeVisible()

  await page.getByRole('button', { name: '导入Excel' }).click()
  const dialog = page.locator('.el-dialog', { hasText: '导入幼儿档案' })
  await expect(dialog.getByRole('button', { name: '导入全部' })).toBeDisabled()

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    dialog.getByRole('button', { name: '下载模板' }).click(),
  ])
  expect(download.suggestedFilename()).toBe('幼儿档案导入模板.xlsx')
  const template = join(testInfo.outputDir, 'template.xlsx')
  const filled = join(testInfo.outputDir, 'filled.xlsx')
  await download.saveAs(template)
  execFileSync(process.env.SPROUTDESK_PYTHON || '/usr/bin/python3', ['-c', FILL, template, filled])

  await dialog.locator('input[type=file]').setInputFiles(filled)
  await expect(dialog.getByText('共 3 行，可导入 2 行，有误 1 行')).toBeVisible()
  const bad = dialog.locator('.sd-import-bad')
  await expect(bad).toHaveCount(1)
  await expect(bad).toContainText('周小云')
  await expect(bad).toContainText('联系电话格式不正确，请填写 11 位手机号或带区号固话')
  await expect(bad.locator('.sd-import-message')).toHaveCSS('color', 'rgb(207, 19, 34)')
  await expect(dialog.locator('.el-table__row', { hasText: '陈小果' })).toContainText('13900139001')
  await expect(dialog.getByRole('button', { name: '导入全部' })).toBeDisabled()

  await dialog.getByRole('button', { name: '仅导入无误的行' }).click()
  await expect(toast(page, '已导入 2 名幼儿')).toBeVisible()
  await expect(dialog).toBeHidden()
  await expect(page.getByText('共 2 名幼儿')).toBeVisible()
  const names = page.locator('.el-table__body-wrapper tr td:nth-child(2)')
  await expect(names).toHaveText(['林小树男', '陈小果女'])
})
