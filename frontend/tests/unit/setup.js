// The pure pieces run in Node: give them the two browser globals they touch
// and a toast kit that records instead of drawing.
import { beforeEach, vi } from 'vitest'

vi.mock('element-plus', () => ({
  ElMessage: { error: vi.fn(), success: vi.fn() },
}))

class MemoryStorage {
  #items = new Map()
  getItem(key) {
    return this.#items.has(key) ? this.#items.get(key) : null
  }
  setItem(key, value) {
    this.#items.set(key, String(value))
  }
  removeItem(key) {
    this.#items.delete(key)
  }
  clear() {
    this.#items.clear()
  }
}

globalThis.localStorage = new MemoryStorage()
globalThis.location = { hash: '', protocol: 'http:', origin: 'http://127.0.0.1:5173' }

beforeEach(() => {
  localStorage.clear()
  location.hash = '#/dashboard'
  vi.clearAllMocks()
})
