import { test, expect, ADMIN, api, childInClass, login, pdfText, toast } from './fixtures.js'

async function paidChild(baseURL) {
  const { token, child } = await childInClass(baseURL)
  const today = new Date().toLocaleDateString('sv-SE')
  const pay = (item_id, amount) =>
    api(
      baseURL,
      'POST',
      '/api/payments',
      { child_id: child.id, item_id, period: today.slice(0, 7), amount, method: '微信', paid_at: today, remark: '' },
      token,
    )
  await pay(1, 180000)
  await pay(2, 60050)
  return { year: today.slice(0, 4) }
}

test('the principal names the kindergarten, prints a receipt to A4 and reprints it', async ({
  page,
  server,
}, testInfo) => {
  const { year } = await paidChild(server.baseURL)
  await login(page, server.baseURL, ADMIN)

  await page.goto(`${server.baseURL}/#/settings`)
  const card = page.locator('.sd-kindergarten')
  await card.getByPlaceholder('例如：芽芽幼儿园').fill('芽芽幼儿园')
  await card.getByPlaceholder('选填', { exact: true }).fill('花园路 1 号')
  await card.getByRole('button', { name: '保存园所信息' }).click()
  await expect(toast(page, '园所信息已保存')).toBeVisible()

  await page.goto(`${server.baseURL}/#/fees`)
  await page.getByRole('tab', { name: '缴费记录' }).click()
  const row = page.locator('.el-table__row', { hasText: '保育费' }).first()
  await row.getByText('打印收据').click()
  await expect(page).toHaveURL(/#\/print\/receipt\?payment=\d+$/)
  await expect(page.locator('.sd-receipt-title')).toHaveText('芽芽幼儿园 收费收据')

  const first = testInfo.outputPath('receipt.pdf')
  await page.emulateMedia({ media: 'print' })
  await page.pdf({ path: first, preferCSSPageSize: true, printBackground: true })
  const text = pdfText(first)
  for (const want of [
    `${year}-000001`,
    '李小雨',
    '小一班',
    '保育费',
    '¥1,800.00',
    '壹仟捌佰元整',
    '收款人',
    '家长签字',
  ]) {
    expect(text).toContain(want)
  }
  expect(text).not.toContain('返回') // the toolbar stays off the paper

  await page.emulateMedia({ media: 'screen' })
  await page.reload()
  await expect(page.locator('.sd-receipt-reprint')).toHaveText('补打（第 2 次打印）')
  await expect(page.locator('.sd-receipt-meta')).toContainText(`${year}-000001`)

  // The child's month: both payments on one receipt with its own number.
  await page.getByRole('button', { name: '返回' }).click()
  await page.getByRole('tab', { name: '缴费记录' }).click()
  await page.locator('.el-table__row', { hasText: '伙食费' }).first().getByText('月度收据').click()
  await expect(page.locator('.sd-receipt-lines tbody tr')).toHaveCount(3)
  await expect(page.locator('.sd-receipt-total')).toContainText('贰仟肆佰元零伍角')
  await expect(page.locator('.sd-receipt-total')).toContainText('¥2,400.50')
  await expect(page.locator('.sd-receipt-meta')).toContainText(`${year}-000002`)
})
