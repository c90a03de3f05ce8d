import { describe, expect, it } from 'vitest'
import { formatFileSize } from '@/utils/fileSize'

describe('formatFileSize', () => {
  it.each([
    [0, '0 KB'],
    [undefined, '0 KB'],
    [300, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.00 MB'],
    [2621440, '2.50 MB'],
  ])('%s bytes is %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })
})
