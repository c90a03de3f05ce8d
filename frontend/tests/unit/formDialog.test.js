import { describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { useFormDialog } from '@/composables/useFormDialog'

function dialog({ valid = true, refuse = false } = {}) {
  const calls = []
  const onSaved = vi.fn()
  const d = useFormDialog({
    empty: () => ({ name: '', capacity: 30, teacher_id: null }),
    create: async (body) => {
      calls.push(['create', body])
      if (refuse) throw new Error('班级名称已存在')
    },
    update: async (id, body) => calls.push(['update', id, body]),
    payload: (f) => ({ ...f, teacher_id: f.teacher_id ?? 0 }),
    messages: { create: '班级已创建', update: '班级已更新' },
    onSaved,
  })
  d.formRef.value = { validate: () => (valid ? Promise.resolve(true) : Promise.reject(new Error('rules'))) }
  return { d, calls, onSaved }
}

describe('form dialog', () => {
  it('creates from the empty form, then closes and reloads', async () => {
    const { d, calls, onSaved } = dialog()
    d.form.value.name = 'left over'
    d.openCreate({ teacher_id: 4 })
    expect(d.form.value).toEqual({ name: '', capacity: 30, teacher_id: 4 })
    d.form.value.name = '小一班'
    await expect(d.submit()).resolves.toBe(true)
    expect(calls).toEqual([['create', { name: '小一班', capacity: 30, teacher_id: 4 }]])
    expect(ElMessage.success).toHaveBeenCalledWith('班级已创建')
    expect(d.open.value).toBe(false)
    expect(d.busy.value).toBe(false)
    expect(onSaved).toHaveBeenCalledTimes(1)
  })

  it('changes the row being edited', async () => {
    const { d, calls } = dialog()
    d.openEdit(9, { name: '大一班', capacity: 25 })
    await d.submit()
    expect(calls).toEqual([['update', 9, { name: '大一班', capacity: 25, teacher_id: 0 }]])
    expect(ElMessage.success).toHaveBeenCalledWith('班级已更新')
  })

  it.each([
    ['a failing rule sends nothing', { valid: false }, 0],
    ['a refusal keeps the dialog open', { refuse: true }, 1],
  ])('%s', async (_name, options, sent) => {
    const { d, calls, onSaved } = dialog(options)
    d.openCreate()
    await expect(d.submit()).resolves.toBe(false)
    expect(calls).toHaveLength(sent)
    expect(d.open.value).toBe(true)
    expect(d.busy.value).toBe(false)
    expect(onSaved).not.toHaveBeenCalled()
    expect(ElMessage.success).not.toHaveBeenCalled()
  })

  it('ignores a second save while one runs', async () => {
    const { d, calls } = dialog()
    d.openCreate()
    const first = d.submit()
    await expect(d.submit()).resolves.toBe(false)
    await first
    expect(calls).toHaveLength(1)
  })
})
