// Dev server only. The page runs on Vite's origin and its /api calls go
// through Vite to the server, which refuses every Origin but the window's
// and its own. A call from the dev page itself goes on as from the server's
// own origin; another page's Origin goes on unchanged, to be refused.
export function proxiedOrigin(origin, host, target) {
  if (!origin) return undefined
  return origin === `http://${host}` ? new URL(target).origin : origin
}
