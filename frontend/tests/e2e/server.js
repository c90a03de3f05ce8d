// Starts the headless server the way a user would, with its own data and
// home directories, and stops it by its pid.
import { spawn } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
export const serverBinary = resolve(frontendDir, process.env.SPROUTDESK_SERVER || '../build/sproutdesk-server')

const START_LIMIT_MS = 15_000
const STOP_LIMIT_MS = 5_000

function firstLine(child, stderr) {
  return new Promise((resolveLine, reject) => {
    let out = ''
    const timer = setTimeout(() => fail(new Error('no address line in time')), START_LIMIT_MS)
    function fail(error) {
      clearTimeout(timer)
      reject(new Error(`${serverBinary}: ${error.message}\n${stderr.join('')}`))
    }
    child.on('error', fail)
    child.on('exit', (code) => fail(new Error(`exited with ${code} before listening`)))
    child.stdout.on('data', (chunk) => {
      out += chunk
      const end = out.indexOf('\n')
      if (end < 0) return
      clearTimeout(timer)
      child.removeAllListeners('exit')
      resolveLine(out.slice(0, end).trim())
    })
  })
}

export async function startServer(root, dataDir) {
  const home = join(root, 'home')
  mkdirSync(home, { recursive: true })
  const stderr = []
  const child = spawn(serverBinary, [], {
    env: {
      ...process.env,
      SPROUTDESK_DATA_DIR: dataDir,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  child.stderr.on('data', (chunk) => stderr.push(String(chunk)))
  let baseURL
  try {
    baseURL = await firstLine(child, stderr)
  } catch (error) {
    if (child.exitCode === null) child.kill('SIGKILL')
    throw error
  }
  if (!/^http:\/\/127\.0\.0\.1:\d+$/.test(baseURL)) {
    child.kill('SIGKILL')
    throw new Error(`unexpected first line from the server: ${baseURL}`)
  }

  async function stop() {
    if (child.exitCode !== null || child.signalCode !== null) return
    const exited = new Promise((done) => child.once('exit', done))
    process.kill(child.pid, 'SIGTERM')
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_LIMIT_MS)
    await exited
    clearTimeout(timer)
  }

  return { baseURL, dataDir, stop }
}
