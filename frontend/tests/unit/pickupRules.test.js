import { describe, expect, it } from 'vitest'
import { checkOutBody, checkOutWarning, isRegisteredCollector, statusOf } from '@/components/attendance/pickupRules'

const child = { child_id: 7, guardian: '李华', pickup_list: '张奶奶、李爷爷' }
const form = (change) => ({
  pickup_person: '',
  proxy_name: '',
  proxy_relation: '',
  proxy_entrust: '',
  confirmed: false,
  ...change,
})

describe('registered collectors', () => {
  it.each([
    ['empty name keeps the proxy part hidden', '  ', true],
    ['the guardian', '李华', true],
    ['the guardian, trimmed', ' 李华 ', true],
    ['a name inside the pickup list', '张奶奶', true],
    ['a fragment of a listed name', '爷爷', true],
    ['anyone else', '王叔叔', false],
  ])('%s', (_name, name, expected) => {
    expect(isRegisteredCollector(name, child)).toBe(expected)
  })
})

describe('check-out warnings in order', () => {
  it.each([
    [form({}), '请填写接送人姓名'],
    [form({ pickup_person: '李华' }), ''],
    [form({ pickup_person: '王叔叔', proxy_name: '王叔叔', proxy_relation: ' ' }), '请完整填写代接人信息'],
    [
      form({ pickup_person: '王叔叔', proxy_name: '王叔叔', proxy_relation: '叔叔', proxy_entrust: '李华' }),
      '请确认已与委托人核实代接信息',
    ],
    [
      form({
        pickup_person: '王叔叔',
        proxy_name: '王叔叔',
        proxy_relation: '叔叔',
        proxy_entrust: '李华',
        confirmed: true,
      }),
      '',
    ],
  ])('%o', (f, warning) => {
    expect(checkOutWarning(f, child)).toBe(warning)
  })

  it('sends every text trimmed', () => {
    const body = checkOutBody(
      form({
        pickup_person: ' 王叔叔 ',
        proxy_name: ' 王叔叔',
        proxy_relation: '叔叔 ',
        proxy_entrust: ' 李华 ',
        confirmed: true,
      }),
      child,
    )
    expect(body).toEqual({
      child_id: 7,
      pickup_person: '王叔叔',
      proxy_name: '王叔叔',
      proxy_relation: '叔叔',
      proxy_entrust: '李华',
      confirmed: true,
    })
  })
})

describe('roster status', () => {
  it.each([
    [{ leave_type: '病假' }, '请假（病假）', 'warning'],
    [{ check_in_at: '2026-03-01 08:05:09', check_out_at: '2026-03-01 17:00:00' }, '已签退', 'info'],
    [{ check_in_at: '2026-03-01 08:05:09' }, '在园', 'success'],
    [{}, '未签到', 'danger'],
  ])('%o', (row, label, type) => {
    expect(statusOf({ check_in_at: '', check_out_at: '', leave_type: '', ...row })).toEqual({ label, type })
  })
})
