// Putting a print view on paper. In the desktop window the program's own
// print operation does it: the system print dialog, or a PDF written into
// the download folder without one. In a browser, the browser's print.
import { askBridge, hasBridge } from './bridge'
import { EXPORT_FAILED } from './download'
import { saveThenTell } from './saveFile'

export const canSavePdf = hasBridge

export async function printPage(landscape) {
  if (!hasBridge()) {
    window.print()
    return
  }
  await askBridge('App.Print', { landscape: Boolean(landscape) })
}

// Resolves once the file is written and the user told where.
export function savePdf(name, landscape) {
  return saveThenTell(
    async () => {
      const saved = await askBridge('App.SavePdf', { name, landscape: Boolean(landscape) })
      if (!saved || typeof saved.name !== 'string') throw new Error('no file was written')
      return { name: saved.name, folder: saved.folder }
    },
    '导出成功',
    EXPORT_FAILED,
  )
}
