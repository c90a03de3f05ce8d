// Query parameters as the server reads them: an unset filter is the empty
// text (axios would otherwise leave it out), numbers as they are.
export function queryParams(values) {
  const out = {}
  for (const [key, value] of Object.entries(values)) out[key] = value ?? ''
  return out
}
