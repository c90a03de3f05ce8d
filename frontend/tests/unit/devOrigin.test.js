import { describe, expect, it } from 'vitest'
import { proxiedOrigin } from '../../devOrigin.js'

describe('the dev proxy passes the Origin on', () => {
  const target = 'http://127.0.0.1:19701'
  it.each([
    // the dev page's own calls, however it was opened
    ['http://localhost:5173', 'localhost:5173', 'http://127.0.0.1:19701'],
    ['http://127.0.0.1:5173', '127.0.0.1:5173', 'http://127.0.0.1:19701'],
    // another page's call keeps its Origin, so the server refuses it
    ['http://evil.example', 'localhost:5173', 'http://evil.example'],
    ['null', 'localhost:5173', 'null'],
    ['http://localhost:5174', 'localhost:5173', 'http://localhost:5174'],
    // no Origin: nothing is added
    [undefined, 'localhost:5173', undefined],
  ])('%s on %s → %s', (origin, host, expected) => {
    expect(proxiedOrigin(origin, host, target)).toBe(expected)
  })
})
