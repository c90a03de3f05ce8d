import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { test as base, expect } from '@playwright/test'
import { startServer } from './server.js'

export { expect }

export const ADMIN = { username: 'admin', password: process.env.SPROUTDESK_ADMIN_PASSWORD || 'tulip947' }

// `servers.start()` runs a server on this test's data directory; a second
// call is a restart of the program on the same data. All stop with the test.
export const test = base.extend({
  servers: async ({}, use) => {
    const root = mkdtempSync(join(tmpdir(), 'sd-e2e-'))
    const running = []
    await use({
      async start() {
        const server = await startServer(root, join(root, 'data'))
        running.push(server)
        return server
      },
    })
    for (const server of running) await server.stop()
    rmSync(root, { recursive: true, force: true })
  },
  server: async ({ servers }, use) => {
    await use(await servers.start())
  },
})

export async function api(baseURL, method, path, body, token) {
  const headers = { 'Content-Type': 'application/json' }
  if (token) headers.Authorization = `Bearer ${token}`
  const res = await fetch(baseURL + path, { method, headers, body: body && JSON.stringify(body) })
  const reply = await res.json()
  if (reply.code !== 0) throw new Error(`${method} ${path}: ${res.status} ${reply.message}`)
  return reply.data
}

// A class 小一班 with one child, 李小雨, made through the API as the principal.
export async function childInClass(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const child = await api(
    baseURL,
    'POST',
    '/api/children',
    {
      name: '李小雨',
      gender: '女',
      birthday: '2021-03-15',
      class_id: klass.id,
      entry_date: '2024-09-01',
      guardian: '李明',
      phone: '13912345678',
      relation: '父亲',
      status: '在园',
    },
    token,
  )
  return { token, child }
}

export async function createTeacher(baseURL) {
  const { token } = await api(baseURL, 'POST', '/api/auth/login', ADMIN)
  const klass = await api(
    baseURL,
    'POST',
    '/api/classes',
    { name: '小一班', type: '小班', capacity: 30, status: 1 },
    token,
  )
  const teacher = { username: 'teacher01', password: 'teach123', real_name: '王老师' }
  await api(baseURL, 'POST', '/api/users', { ...teacher, role: 'teacher', class_id: klass.id }, token)
  return teacher
}

export async function login(page, baseURL, { username, password }) {
  await page.goto(`${baseURL}/#/login`)
  await page.getByPlaceholder('请输入账号').fill(username)
  await page.getByPlaceholder('请输入密码').fill(password)
  await page.getByRole('button', { name: '登 录' }).click()
  await expect(page).toHaveURL(/#\/dashboard$/)
}

export const toast = (page, text) => page.locator('.el-message').filter({ hasText: text })

// Debian's python with openpyxl reads a saved workbook back: its active
// sheet's name and every row's values.
const python = process.env.SPROUTDESK_PYTHON || '/usr/bin/python3'
const READ_SHEET = `
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({"sheet": ws.title, "rows": [list(r) for r in ws.iter_rows(values_only=True)]}, default=str))
`

export function readWorkbook(path) {
  return JSON.parse(execFileSync(python, ['-c', READ_SHEET, path], { encoding: 'utf8' }))
}

// Clicks an export button and reads the workbook the browser saved.
export async function exportedWorkbook(page, button, dir) {
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()])
  const path = join(dir, download.suggestedFilename())
  await download.saveAs(path)
  return { name: download.suggestedFilename(), ...readWorkbook(path) }
}

// A printed page's text as poppler reads it out of the PDF, and its pages.
export function pdfText(path) {
  return execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' })
}
export const pdfPages = (path) =>
  pdfText(path)
    .split('\f')
    .filter((page) => page.trim() !== '')
export function pdfPageSize(path) {
  return /Page size:\s+([\d.]+) x ([\d.]+) pts/
    .exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))
    .slice(1)
    .map(Number)
}

export async function adminToken(baseURL) {
  return (await api(baseURL, 'POST', '/api/auth/login', ADMIN)).token
}

export function childBody(classId, name, extra = {}) {
  return {
    name,
    gender: '女',
    birthday: '2021-03-15',
    entry_date: '2024-09-01',
    class_id: classId,
    status: '在园',
    guardian: '李家长',
    phone: '13900139000',
    relation: '母亲',
    allergy: '',
    medical_history: '',
    pickup_person: '',
    remark: '',
    ...extra,
  }
}
