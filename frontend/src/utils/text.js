// Length in Unicode characters, as the server counts them.
export function charCount(value) {
  return Array.from(value ?? '').length
}
