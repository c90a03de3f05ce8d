import { describe, expect, it } from 'vitest'
import { ageFrom, chineseDate, chineseWeekday, dateText, isAfterToday, monthText, timeHM } from '@/utils/dates'

describe('age from the birthday', () => {
  it.each([
    ['birthday already passed this year', '2020-03-01', '2026-05-10', 6],
    ['birthday is today', '2020-05-10', '2026-05-10', 6],
    ['birthday tomorrow', '2020-05-11', '2026-05-10', 5],
    ['later month, earlier day', '2020-06-01', '2026-05-31', 5],
    ['29 February on 28 February', '2020-02-29', '2025-02-28', 4],
    ['29 February on 1 March', '2020-02-29', '2025-03-01', 5],
    ['born this year', '2026-01-02', '2026-05-10', 0],
    ['a birthday after today never goes below 0', '2027-01-01', '2026-05-10', 0],
    ['empty birthday', '', '2026-05-10', null],
    ['not a date', '2020-5-1', '2026-05-10', null],
  ])('%s', (_name, birthday, today, age) => {
    expect(ageFrom(birthday, today)).toBe(age)
  })
})

describe('date texts from the local clock', () => {
  const d = new Date(2026, 2, 5, 23, 59, 59)
  it('writes days, months and the Chinese forms without leading zeros', () => {
    expect(dateText(d)).toBe('2026-03-05')
    expect(monthText(d)).toBe('2026-03')
    expect(chineseDate(d)).toBe('2026年3月5日')
    expect(chineseWeekday(d)).toBe('星期四')
    expect(chineseWeekday(new Date(2026, 2, 1))).toBe('星期日')
  })

  it('disables only the days after today', () => {
    expect(isAfterToday(new Date(2026, 2, 5), d)).toBe(false)
    expect(isAfterToday(new Date(2026, 2, 6), d)).toBe(true)
    expect(isAfterToday(new Date(2025, 11, 31), d)).toBe(false)
  })

  it.each([
    ['', '—'],
    [null, '—'],
    ['2026-03-05 08:05:09', '08:05'],
    ['2026-03-05 08:05', '08:05'],
    ['08:05', '08:05'],
  ])('shows the time %j as %j', (text, shown) => {
    expect(timeHM(text)).toBe(shown)
  })
})
