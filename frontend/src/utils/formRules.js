// Form rules shared by the screens' dialogs. Lengths count Unicode
// characters, as the server does; an empty value is left to `required`.
import { charCount } from '@/utils/text'

export function lengthRule(min, max, message, trigger = 'blur') {
  return {
    validator: (_rule, value, callback) => {
      const n = charCount(value)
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
