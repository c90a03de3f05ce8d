// Form rules shared by the screens' dialogs. Lengths count Unicode
// characters, as the server does; an empty value is left to `required`.
import { charCount } from '@/utils/text'

// A required text field: spaces alone are no value, as the server trims them.
export function requiredText(message, trigger = 'blur') {
  return { required: true, whitespace: true, message, trigger }
}

export function lengthRule(min, max, message, trigger = 'blur') {
  return {
    validator: (_rule, value, callback) => {
      const n = charCount(typeof value === 'string' ? value.trim() : value)
      callback(n && (n < min || n > max) ? new Error(message) : undefined)
    },
    trigger,
  }
}

// Every password field (own change, new account, reset): 6 to 64 characters.
export function passwordRules(requiredMessage) {
  return [{ required: true, message: requiredMessage, trigger: 'blur' }, lengthRule(6, 64, '密码长度需为 6—64 位')]
}

// Its confirmation; `password` reads the field it must equal.
export function confirmRules(requiredMessage, password) {
  return [
    { required: true, message: requiredMessage, trigger: 'blur' },
    {
      validator: (_rule, value, callback) => {
        callback(value && value !== password() ? new Error('两次输入的密码不一致') : undefined)
      },
      trigger: 'blur',
    },
  ]
}

export const AMOUNT_DECIMALS = '金额最多保留两位小数'

// A yuan amount in a number box that neither clamps nor rounds: a value out
// of range or finer than a fen is refused with the server's wording, never
// changed into another amount. An empty box is left to `required`.
export function amountRule(inRange, message, trigger = 'blur') {
  return {
    validator: (_rule, value, callback) => {
      if (value === null || value === undefined || value === '') return callback()
      const n = Number(value)
      if (!Number.isFinite(n) || !inRange(n)) return callback(new Error(message))
      callback(/^\d+(\.\d{1,2})?$/.test(String(value)) ? undefined : new Error(AMOUNT_DECIMALS))
    },
    trigger,
  }
}
