import { describe, expect, it } from 'vitest'
import { arrearsRegister, attendanceMonthRegister, monthLabel, morningRegister, rateText } from '@/utils/registers'

const children = [
  { child_id: 1, child_no: 'SD01', name: '王小明' },
  { child_id: 2, child_no: 'SD02', name: '李小红' },
]

describe('morning register', () => {
  it('has a column per day with a check, a cell per check and the abnormal ones oldest first', () => {
    const checks = [
      { id: 3, check_date: '2026-03-03', child_no: 'SD02', child_name: '李小红', temperature: 38, abnormal: 1 },
      { id: 2, check_date: '2026-03-02', child_no: 'SD03', child_name: '转走的', temperature: 36.55, abnormal: 0 },
      { id: 1, check_date: '2026-03-02', child_no: 'SD01', child_name: '王小明', temperature: 37.5, abnormal: 1 },
    ]
    const r = morningRegister({ children, checks })
    expect(r.days).toEqual(['2026-03-02', '2026-03-03'])
    expect(r.rows.map((row) => row.name)).toEqual(['王小明', '李小红', '转走的'])
    expect(r.rows[0].cells['2026-03-02']).toEqual({ text: '37.5', abnormal: true })
    expect(r.rows[1].cells['2026-03-02']).toBeUndefined()
    expect(r.rows[2].cells['2026-03-02'].text).toBe('36.5')
    expect(r.abnormal.map((c) => c.id)).toEqual([1, 3])
  })
})

describe('attendance month register', () => {
  it('marks presence and leave, counts school days by check-ins and gives each child its rate', () => {
    const records = [
      { att_date: '2026-03-02', child_no: 'SD01', check_in_at: '2026-03-02 08:00:00', leave_type: '' },
      { att_date: '2026-03-03', child_no: 'SD01', check_in_at: '2026-03-03 08:00:00', leave_type: '' },
      { att_date: '2026-03-02', child_no: 'SD02', check_in_at: '', leave_type: '病假' },
      { att_date: '2026-03-03', child_no: 'SD02', check_in_at: '2026-03-03 08:10:00', leave_type: '' },
      { att_date: '2026-03-07', child_no: 'SD02', check_in_at: '', leave_type: '事假' }, // no one came: no school day
    ]
    const r = attendanceMonthRegister({ children, records })
    expect(r.days).toEqual(['2026-03-02', '2026-03-03'])
    const [wang, li] = r.rows
    expect([wang.attended, wang.leave, wang.rate]).toEqual([2, 0, '100.0%'])
    expect([li.attended, li.leave, li.rate]).toEqual([1, 2, '50.0%'])
    expect(li.cells['2026-03-02']).toEqual({ text: '病', abnormal: true })
    expect(li.cells['2026-03-07'].text).toBe('事')
  })

  it.each([
    [0, 0, '—'],
    [1, 3, '33.3%'],
    [2, 3, '66.7%'],
    [22, 22, '100.0%'],
  ])('rate of %i in %i days is %s', (attended, days, text) => {
    expect(rateText(attended, days)).toBe(text)
  })
})

describe('arrears register', () => {
  it('keeps those who owe, grouped by class in the order met, with the sums', () => {
    const list = [
      { child_id: 1, class_name: '太阳班', arrears: 1000 },
      { child_id: 2, class_name: '月亮班', arrears: 0 },
      { child_id: 3, class_name: '月亮班', arrears: 250 },
      { child_id: 4, class_name: '太阳班', arrears: -100 },
      { child_id: 5, class_name: '', arrears: 50 },
      { child_id: 6, class_name: '太阳班', arrears: 300 },
    ]
    const r = arrearsRegister(list)
    expect(r.classes.map((g) => [g.class_name, g.rows.map((row) => row.child_id), g.arrears])).toEqual([
      ['太阳班', [1, 6], 1300],
      ['月亮班', [3], 250],
      ['未分班', [5], 50],
    ])
    expect([r.children, r.arrears]).toEqual([4, 1600])
  })
})

it('writes months in Chinese', () => {
  expect(monthLabel('2026-03')).toBe('2026年3月')
})
