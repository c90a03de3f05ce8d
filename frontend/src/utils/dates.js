// Dates are local calendar days as text (2026-03-01), months as 2026-03.
const pad = (n) => String(n).padStart(2, '0')

export function dateText(d = new Date()) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

export const today = () => dateText(new Date())

export function monthText(d = new Date()) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`
}

// For date pickers where days after today can't be picked.
export function isAfterToday(day, now = new Date()) {
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
  return day.getTime() >= end.getTime()
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/

// Whole years from the birthday to today, never below 0; null when the
// birthday is empty or not a 2026-01-31 date.
export function ageFrom(birthday, todayText = today()) {
  const b = DAY.exec(birthday || '')
  const t = DAY.exec(todayText)
  if (!b || !t) return null
  let age = Number(t[1]) - Number(b[1])
  if (t[2] + t[3] < b[2] + b[3]) age -= 1
  return Math.max(age, 0)
}

// 2026年3月1日, without leading zeros.
export function chineseDate(d = new Date()) {
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日`
}

const WEEKDAYS = '日一二三四五六'
export function chineseWeekday(d = new Date()) {
  return `星期${WEEKDAYS[d.getDay()]}`
}

// Hour and minute of a 2026-01-31 08:05:09 time; "—" for none.
export function timeHM(text) {
  if (!text) return '—'
  return text.length >= 16 ? text.slice(11, 16) : text
}
