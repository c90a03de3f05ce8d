// Saving a file the page made (a workbook, a printed page). In the desktop
// window the program writes it into the user's download folder and says
// where; in a browser the browser's own download takes it.
import { h } from 'vue'
import { ElMessage } from 'element-plus'
import { askBridge, hasBridge } from './bridge'
import { showError } from './http'

async function base64Of(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer())
  let text = ''
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(text)
}

function browserDownload(blob, name) {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  // Released later, not at once: the download reads the address after the click.
  setTimeout(() => URL.revokeObjectURL(url), 10000)
}

// Resolves to { name, folder } where the window saved it, or null when the
// browser took it; rejects with the reason a save failed.
export async function saveBlob(blob, name) {
  if (!hasBridge()) {
    browserDownload(blob, name)
    return null
  }
  const saved = await askBridge('App.SaveDownload', { name, data: await base64Of(blob) })
  if (!saved || typeof saved.name !== 'string') throw new Error('no file was written')
  return { name: saved.name, folder: saved.folder }
}

export const OPEN_FOLDER = '打开文件夹'
const OPEN_FAILED = '无法打开文件夹'

async function openDownloads() {
  try {
    await askBridge('App.OpenDownloads')
  } catch (error) {
    showError(`${OPEN_FAILED}：${error?.message || error}`)
  }
}

// Runs save (resolving to { name, folder }, or null when a browser took the
// file), then tells the user: `success` alone in a browser; with the file's
// name, its folder and a way to open it in the window. A failed save shows
// `failure` with the reason, never the success text, and rejects.
export async function saveThenTell(save, success, failure) {
  let saved
  try {
    saved = await save()
  } catch (error) {
    const message = `${failure}：${error?.message || error}`
    showError(message)
    throw new Error(message, { cause: error })
  }
  if (!saved) {
    ElMessage.success(success)
    return
  }
  ElMessage.success({
    duration: 8000,
    showClose: true,
    message: h('span', { class: 'sd-saved' }, [
      `${success}：${saved.name} 已保存到 ${saved.folder} `,
      h(
        'a',
        {
          class: 'sd-saved-open',
          href: '#',
          onClick: (e) => {
            e.preventDefault()
            openDownloads()
          },
        },
        OPEN_FOLDER,
      ),
    ]),
  })
}

export const saveAndTell = (blob, name, success, failure) => saveThenTell(() => saveBlob(blob, name), success, failure)
