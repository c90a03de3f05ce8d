// The printed registers laid out from the records the server reads: which
// days get a column, what each child's cell shows, the rates and totals.
// There is no calendar of school days: a register's days are those on which
// its class has a record.

// 2026-03-02 → "2"
export const dayOfMonth = (day) => String(Number(day.slice(8, 10)))

// 2026-03 → 2026年3月
export function monthLabel(month) {
  const [y, m] = String(month ?? '').split('-')
  return y && m ? `${y}年${Number(m)}月` : String(month ?? '')
}

// 2026-03-02 → 2026年3月2日
export function dayLabel(day) {
  const [y, m, d] = String(day ?? '').split('-')
  return y && m && d ? `${y}年${Number(m)}月${Number(d)}日` : String(day ?? '')
}

const sortedDays = (days) => [...new Set(days)].sort()

// The register's rows: the class's children in roster order, then anyone
// with a record in the month who has since left the roster.
function registerRows(children, records, nameOf) {
  const rows = children.map((c) => ({ child_no: c.child_no, name: c.name, cells: {} }))
  const byNo = new Map(rows.map((r) => [r.child_no, r]))
  for (const rec of records) {
    if (byNo.has(rec.child_no)) continue
    const row = { child_no: rec.child_no, name: nameOf(rec), cells: {} }
    rows.push(row)
    byNo.set(row.child_no, row)
  }
  return { rows, byNo }
}

// A class's month of morning checks: a temperature per child and day, and
// the abnormal checks (oldest first) with their handling.
export function morningRegister(section) {
  const checks = section?.checks ?? []
  const days = sortedDays(checks.map((c) => c.check_date))
  const { rows, byNo } = registerRows(section?.children ?? [], checks, (c) => c.child_name)
  for (const c of checks) {
    byNo.get(c.child_no).cells[c.check_date] = { text: Number(c.temperature).toFixed(1), abnormal: c.abnormal === 1 }
  }
  const abnormal = checks
    .filter((c) => c.abnormal === 1)
    .sort((a, b) => a.check_date.localeCompare(b.check_date) || a.id - b.id)
  return { days, rows, abnormal }
}

const LEAVE_MARK = { 病假: '病', 事假: '事' }

// Attendance as a percentage with one decimal; "—" without a school day.
export function rateText(attended, days) {
  return days > 0 ? `${((attended * 100) / days).toFixed(1)}%` : '—'
}

// A class's month of attendance: per child and day "√" (came), "病" or
// "事" (leave); the school days are those on which a child of the class
// checked in, and each child's rate is its days present over them.
export function attendanceMonthRegister(section) {
  const records = section?.records ?? []
  const days = sortedDays(records.filter((r) => r.check_in_at).map((r) => r.att_date))
  const { rows, byNo } = registerRows(section?.children ?? [], records, (r) => r.child_name)
  for (const r of records) {
    const mark = r.check_in_at ? '√' : (LEAVE_MARK[r.leave_type] ?? (r.leave_type ? '假' : ''))
    if (mark) byNo.get(r.child_no).cells[r.att_date] = { text: mark, abnormal: !r.check_in_at }
  }
  for (const row of rows) {
    const marks = Object.values(row.cells)
    row.attended = marks.filter((c) => c.text === '√').length
    row.leave = marks.length - row.attended
    row.rate = rateText(row.attended, days.length)
  }
  return { days, rows }
}

// The month's arrears by class: only children who still owe, with each
// class's sum and the sum of them all.
export function arrearsRegister(list) {
  const classes = []
  const byName = new Map()
  for (const row of list ?? []) {
    if (!(row.arrears > 0)) continue
    const name = row.class_name || '未分班'
    if (!byName.has(name)) {
      const group = { class_name: name, rows: [], arrears: 0 }
      byName.set(name, group)
      classes.push(group)
    }
    const group = byName.get(name)
    group.rows.push(row)
    group.arrears += row.arrears
  }
  return {
    classes,
    arrears: classes.reduce((sum, g) => sum + g.arrears, 0),
    children: classes.reduce((n, g) => n + g.rows.length, 0),
  }
}
