import { describe, expect, it } from 'vitest'
import { fenToYuan, fenToYuanText, formatYuan, formatYuanGrouped, yuanToFen } from '@/utils/money'

describe('yuan typed to fen', () => {
  it.each([
    ['0.1', 10],
    ['0.29', 29],
    ['1234.56', 123456],
    ['12.345', 1235],
    ['12.344', 1234],
    ['1.005', 101],
    ['1000000', 100000000],
    [' 8 ', 800],
    ['3.', 300],
    ['1e3', null],
    ['-1', null],
    ['', null],
    ['abc', null],
    ['.5', null],
    [null, null],
  ])('%j gives %j', (text, fen) => {
    expect(yuanToFen(text)).toBe(fen)
  })

  it.each([
    [0.29, 29],
    [0.1 + 0.2, 30],
    [12.345, 1235],
    [1.005, 101],
    [1800, 180000],
    [-0.01, null],
    [Number.NaN, null],
  ])('the number %j gives %j', (value, fen) => {
    expect(yuanToFen(value)).toBe(fen)
  })
})

describe('fen shown as yuan', () => {
  it.each([
    [60000, '¥600.00'],
    [29, '¥0.29'],
    [5, '¥0.05'],
    [0, '¥0.00'],
    [undefined, '¥0.00'],
    [100000000, '¥1000000.00'],
    [-10000, '¥-100.00'],
  ])('%j as %j', (fen, text) => {
    expect(formatYuan(fen)).toBe(text)
  })

  it.each([
    [6990000, '¥69,900.00'],
    [100000000, '¥1,000,000.00'],
    [99999, '¥999.99'],
    [0, '¥0.00'],
    [-12345678, '¥-123,456.78'],
  ])('the sum %j as %j', (fen, text) => {
    expect(formatYuanGrouped(fen)).toBe(text)
  })

  it('prefills a number box from a default amount', () => {
    expect(fenToYuan(180000)).toBe(1800)
    expect(fenToYuan(29)).toBe(0.29)
    expect(fenToYuanText(123456)).toBe('1234.56')
  })
})
