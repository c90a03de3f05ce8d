import { describe, expect, it } from 'vitest'
import { avatarInitial, displayName } from '@/utils/avatar'

describe('user box text', () => {
  it.each([
    [{ real_name: '王老师', username: 'wang' }, '王', '王老师'],
    [{ real_name: '', username: 'teacher01' }, 't', 'teacher01'],
    [{ username: 'li_ming' }, 'l', 'li_ming'],
    [{ real_name: '𠀋字', username: 'x' }, '𠀋', '𠀋字'],
    [{}, '用', ''],
    [null, '用', ''],
  ])('%j', (user, initial, name) => {
    expect(avatarInitial(user)).toBe(initial)
    expect(displayName(user)).toBe(name)
  })
})
