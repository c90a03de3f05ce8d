// The one API client: every call of every screen goes through it, so screens
// only handle success and stop their busy indicators on failure.
import axios from 'axios'
import { ElMessage } from 'element-plus'
import { apiBaseReady } from './base'
import { readToken, removeSession } from '@/stores/storage'

export const REQUEST_FAILED = '请求失败'
export const NETWORK_FAILED = '网络请求失败，请检查本机服务是否正常'
const LOGIN_HASH = '#/login'

export class ApiError extends Error {
  constructor(message, status = 0) {
    super(message)
    this.name = 'ApiError'
    this.status = status
  }
}

function bodyMessage(body) {
  const message = body && typeof body === 'object' ? body.message : undefined
  return typeof message === 'string' && message !== '' ? message : ''
}

// One error toast at a time: repeated failures (five wrong passwords in a
// row) replace it rather than stacking over the screen.
let shownError = null

export function showError(message) {
  shownError?.close()
  shownError = ElMessage.error(message)
}

function fail(message, status) {
  showError(message)
  return Promise.reject(new ApiError(message, status))
}

function isBinary(config) {
  return config.responseType === 'blob' || config.responseType === 'arraybuffer'
}

function onReply(response) {
  if (isBinary(response.config)) return response
  const body = response.data
  if (body && typeof body === 'object' && body.code === 0) return body.data
  if (response.config?.quiet) return Promise.reject(new ApiError(bodyMessage(body) || REQUEST_FAILED, response.status))
  return fail(bodyMessage(body) || REQUEST_FAILED, response.status)
}

// `quietExpiry` on a request: a 401 leads to the login page without the
// toast (the token stored by an earlier run is always stale at start-up).
function onFailure(error) {
  const status = error.response?.status ?? 0
  const message = bodyMessage(error.response?.data) || NETWORK_FAILED
  // A look the user did not ask for (how far a restore has got): its
  // failure is the caller's alone, with no toast and no trip to the login.
  if (error.config?.quiet) return Promise.reject(new ApiError(message, status))
  if (status === 401) {
    removeSession()
    if (!location.hash.startsWith(LOGIN_HASH)) location.hash = LOGIN_HASH
    if (error.config?.quietExpiry) return Promise.reject(new ApiError(message, status))
  }
  return fail(message, status)
}

export const http = axios.create({ timeout: 20000 })

// Told of each request that has not been answered after a while: a restore
// holds every request until it ends, and the screen should say why.
const SLOW_AFTER_MS = 1500
let onSlow = null

export function watchSlowRequests(fn) {
  onSlow = fn
}

function endWatch(config) {
  clearTimeout(config?.slowTimer)
}

http.interceptors.request.use(async (config) => {
  config.baseURL = await apiBaseReady()
  if (onSlow && !config.quiet) config.slowTimer = setTimeout(() => onSlow?.(), SLOW_AFTER_MS)
  // Read at each request: a 401 elsewhere may have removed it meanwhile.
  const token = readToken()
  if (token) config.headers.Authorization = `Bearer ${token}`
  return config
})

http.interceptors.response.use(
  (response) => {
    endWatch(response.config)
    return onReply(response)
  },
  (error) => {
    endWatch(error.config)
    return onFailure(error)
  },
)
