// How a notice's scope reads on screen: the whole kindergarten, its class's
// name, or "班级通知" when the reply carries no name.
export function scopeLabel(notice) {
  if (notice.scope === 'all') return '全园通知'
  return notice.class_name || '班级通知'
}

// The scope choices: "全园通知" first, then each class by name (value: its id as text).
export function scopeOptions(classes) {
  return [{ label: '全园通知', value: 'all' }, ...classes.map((c) => ({ label: c.name, value: String(c.id) }))]
}
