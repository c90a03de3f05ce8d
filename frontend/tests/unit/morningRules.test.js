import { describe, expect, it } from 'vitest'
import { batchItems, findingText, isAbnormal, leaveLabel, prepareRow } from '@/components/morning/morningRules'

const normal = { temperature: 36.5, mental: '正常', skin: '正常', mouth: '正常' }

describe('abnormal rule on edited values', () => {
  it.each([
    ['normal values', {}, false],
    ['37.2 is normal', { temperature: 37.2 }, false],
    ['37.3 is abnormal', { temperature: 37.3 }, true],
    ['temperature as typed text', { temperature: '37.5' }, true],
    ['one result abnormal', { mouth: '异常' }, true],
  ])('%s', (_name, change, expected) => {
    expect(isAbnormal({ ...normal, ...change })).toBe(expected)
  })
})

describe('finding text', () => {
  it.each([
    [{ temperature: 37.5, mental: '异常', skin: '正常', mouth: '异常' }, '体温 37.5℃、精神状态异常、口腔咽部异常'],
    [{ temperature: 38, skin: '异常' }, '体温 38.0℃、皮肤异常'],
    [{ temperature: 36.6 }, '晨检异常'],
  ])('%o', (record, text) => {
    expect(findingText(record)).toBe(text)
  })
})

describe('roster rows and the batch they make', () => {
  const fresh = {
    child_id: 1,
    name: '小明',
    check_id: 0,
    temperature: 0,
    mental: '',
    skin: '',
    mouth: '',
    abnormal_note: '',
    handle: '',
    handle_remark: '',
  }
  const saved = {
    ...fresh,
    child_id: 2,
    name: '小红',
    check_id: 9,
    temperature: 37.8,
    mental: '正常',
    skin: '正常',
    mouth: '正常',
    handle: '留观',
  }

  it('ticks every row and gives unsaved ones normal values, saved ones their own', () => {
    expect(prepareRow(fresh)).toMatchObject({ checked: true, ...normal })
    expect(prepareRow(saved)).toMatchObject({ checked: true, temperature: 37.8, handle: '留观' })
  })

  it('leaves a child on leave unticked, unless already checked that day, and skips it', () => {
    const sick = { ...fresh, child_id: 4, leave_type: '病假', symptom: '发热' }
    expect(prepareRow(sick).checked).toBe(false)
    expect(prepareRow({ ...saved, leave_type: '事假' }).checked).toBe(true)
    expect(batchItems([prepareRow(fresh), prepareRow(sick)], false).items.map((i) => i.child_id)).toEqual([1])
    expect(batchItems([{ ...prepareRow(sick), checked: true }], false).items.map((i) => i.child_id)).toEqual([4])
    expect(leaveLabel(sick)).toBe('请假（病假·发热）')
    expect(leaveLabel({ leave_type: '事假', symptom: '' })).toBe('请假（事假）')
  })

  it('skips unticked and locked rows; the principal sends saved rows again', () => {
    const rows = [prepareRow(fresh), prepareRow(saved), { ...prepareRow({ ...fresh, child_id: 3 }), checked: false }]
    expect(batchItems(rows, false).items.map((i) => i.child_id)).toEqual([1])
    expect(batchItems(rows, true).items.map((i) => i.child_id)).toEqual([1, 2])
  })

  it('drops the handling of a normal row and stops at an abnormal one without it', () => {
    const row = { ...prepareRow(fresh), handle: '就医' }
    expect(batchItems([row], false).items[0]).toMatchObject({ handle: '', temperature: 36.5, checked: true })
    const feverish = { ...row, temperature: '37.5', handle: '' }
    expect(batchItems([feverish], false)).toEqual({ warning: '请为「小明」选择处理方式' })
  })

  it('warns when nothing is left to save', () => {
    expect(batchItems([prepareRow(saved)], false)).toEqual({ warning: '没有可保存的晨检记录' })
  })
})
