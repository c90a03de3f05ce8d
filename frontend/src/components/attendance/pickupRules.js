// Who may collect a child, as the check-out dialog tests it. An empty name
// counts as registered so the proxy fields stay hidden until one is typed.
export function isRegisteredCollector(name, row) {
  const n = (name ?? '').trim()
  return n === '' || n === (row?.guardian ?? '') || (row?.pickup_list ?? '').includes(n)
}

// The warning that stops a check-out, or '' when the form may be sent.
export function checkOutWarning(form, row) {
  if (!form.pickup_person.trim()) return '请填写接送人姓名'
  if (isRegisteredCollector(form.pickup_person, row)) return ''
  if (![form.proxy_name, form.proxy_relation, form.proxy_entrust].every((v) => v.trim())) return '请完整填写代接人信息'
  if (!form.confirmed) return '请确认已与委托人核实代接信息'
  return ''
}

export function checkOutBody(form, row) {
  return {
    child_id: row.child_id,
    pickup_person: form.pickup_person.trim(),
    proxy_name: form.proxy_name.trim(),
    proxy_relation: form.proxy_relation.trim(),
    proxy_entrust: form.proxy_entrust.trim(),
    confirmed: form.confirmed,
  }
}

export function statusOf(row) {
  if (row.leave_type) return { label: `请假（${row.leave_type}）`, type: 'warning' }
  if (row.check_out_at) return { label: '已签退', type: 'info' }
  if (row.check_in_at) return { label: '在园', type: 'success' }
  return { label: '未签到', type: 'danger' }
}
