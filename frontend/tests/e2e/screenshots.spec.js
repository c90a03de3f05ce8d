import { join } from 'node:path'
import { test, ADMIN, login } from './fixtures.js'

const dir = process.env.SD_SCREENSHOT_DIR

test.describe('screenshots at 1440 × 900', () => {
  test.skip(!dir, 'SD_SCREENSHOT_DIR is not set')
  test.use({ viewport: { width: 1440, height: 900 } })

  test('login page and main layout', async ({ page, server }) => {
    await page.goto(`${server.baseURL}/#/login`)
    await page.getByRole('heading', { name: '登录系统' }).waitFor()
    await page.screenshot({ path: join(dir, 'login.png') })

    await login(page, server.baseURL, ADMIN)
    await page.locator('.el-message').first().waitFor({ state: 'detached' })
    await page.screenshot({ path: join(dir, 'layout.png') })

    await page.getByText('关于我们').click()
    await page.locator('.el-dialog', { hasText: '产品标识' }).waitFor()
    await page.screenshot({ path: join(dir, 'about.png') })
  })
})
