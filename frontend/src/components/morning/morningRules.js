// The rules the entry roster applies to the values being edited, so the
// screen agrees with what the server will store.
const ABNORMAL_TEMPERATURE = 37.3

export const isAbnormal = (row) =>
  Number(row.temperature) >= ABNORMAL_TEMPERATURE ||
  row.mental === '异常' ||
  row.skin === '异常' ||
  row.mouth === '异常'

// Saved checks belong to the teacher who made them only until saved.
export const isLocked = (row, principal) => row.check_id > 0 && !principal

export const normalValues = () => ({
  temperature: 36.5,
  mental: '正常',
  skin: '正常',
  mouth: '正常',
  abnormal_note: '',
  handle: '',
  handle_remark: '',
})

// A child on leave that day with no check saved: not to be checked by default.
export const onLeave = (row) => Boolean(row.leave_type) && !(row.check_id > 0)

// "请假" with the leave type, and the symptom of a sick leave.
export const leaveLabel = (row) => `请假（${[row.leave_type, row.symptom].filter(Boolean).join('·')}）`

// Every row starts ticked but a child's on leave; an unsaved one with normal values.
export function prepareRow(item) {
  const row = { ...item, checked: !onLeave(item) }
  if (!(item.check_id > 0)) {
    const { temperature, mental, skin, mouth } = normalValues()
    Object.assign(row, { temperature, mental, skin, mouth })
  }
  return row
}

// The items of one batch save in roster order, or the warning that stops it.
export function batchItems(rows, principal) {
  const items = []
  for (const row of rows) {
    if (!row.checked || isLocked(row, principal)) continue
    const abnormal = isAbnormal(row)
    if (abnormal && !row.handle) return { warning: `请为「${row.name}」选择处理方式` }
    items.push({
      child_id: row.child_id,
      checked: true,
      temperature: Number(row.temperature),
      mental: row.mental,
      skin: row.skin,
      mouth: row.mouth,
      abnormal_note: row.abnormal_note ?? '',
      handle: abnormal ? row.handle : '',
      handle_remark: row.handle_remark ?? '',
    })
  }
  if (items.length === 0) return { warning: '没有可保存的晨检记录' }
  return { items }
}

// What was found in an abnormal record, in the order of the check.
export function findingText(record) {
  const parts = []
  const t = Number(record.temperature)
  if (t >= ABNORMAL_TEMPERATURE) parts.push(`体温 ${t.toFixed(1)}℃`)
  if (record.mental === '异常') parts.push('精神状态异常')
  if (record.skin === '异常') parts.push('皮肤异常')
  if (record.mouth === '异常') parts.push('口腔咽部异常')
  return parts.length ? parts.join('、') : '晨检异常'
}
