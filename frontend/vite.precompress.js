// Writes a .gz and a .br beside every text asset of the build, once, so the
// server can send the compressed form to clients that accept it without
// compressing anything per request.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { brotliCompressSync, constants, gzipSync } from 'node:zlib'

const TEXT = /\.(html|js|mjs|css|svg|json)$/

function* filesUnder(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) yield* filesUnder(path)
    else yield path
  }
}

export function precompress() {
  return {
    name: 'sproutdesk-precompress',
    apply: 'build',
    writeBundle(options) {
      for (const path of filesUnder(options.dir)) {
        if (!TEXT.test(path)) continue
        const bytes = readFileSync(path)
        const forms = [
          ['.br', brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } })],
          ['.gz', gzipSync(bytes, { level: 9 })],
        ]
        // A compressed form that saves nothing is left out; the plain file serves.
        for (const [ext, packed] of forms) if (packed.length < bytes.length) writeFileSync(path + ext, packed)
      }
    },
  }
}
