// Money is integer fen on the wire and yuan with two decimals on screen.
// Conversions go through decimal text, never through binary floating point,
// so 0.29 yuan is 29 fen and not 28.
const PLAIN = /^(\d+)(?:\.(\d*))?$/

// Fen for a yuan amount typed as text or held by a number box: at most two
// decimals count, further ones round half up. null for text that is not a
// plain non-negative amount (empty, "-1", "1e3", "abc").
export function yuanToFen(value) {
  let text
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || value < 0) return null
    text = value.toFixed(6)
  } else {
    text = String(value ?? '').trim()
  }
  const m = PLAIN.exec(text)
  if (!m) return null
  const decimals = (m[2] || '').padEnd(3, '0')
  let fen = BigInt(m[1]) * 100n + BigInt(decimals.slice(0, 2))
  if (Number(decimals[2]) >= 5) fen += 1n
  if (fen > BigInt(Number.MAX_SAFE_INTEGER)) return null
  return Number(fen)
}

// "600.00" for 60000 fen; missing counts as 0.
export function fenToYuanText(fen) {
  const n = Math.round(Number(fen) || 0)
  const abs = Math.abs(n)
  const text = `${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`
  return n < 0 ? `-${text}` : text
}

// "¥600.00": every amount on screen.
export const formatYuan = (fen) => `¥${fenToYuanText(fen)}`

// Number-box value for a fen amount (a fee item's default prefill).
export const fenToYuan = (fen) => Number(fenToYuanText(fen))

// "¥69,900.00": sums, which grow large, with a thousands separator.
export const formatYuanGrouped = (fen) => `¥${fenToYuanText(fen).replace(/\d(?=(\d{3})+\.)/g, '$&,')}`
