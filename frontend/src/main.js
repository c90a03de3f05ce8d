import { createApp } from 'vue'
// Styles of the kit's parts called from scripts rather than templates.
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
// The pickers' weeks start on Monday, as a Chinese calendar's do.
import 'dayjs/locale/zh-cn'
import '@/styles/theme.css'
import '@/styles/common.css'
import App from './App.vue'
import { router } from './router'
import { apiBaseReady } from './api/base'
import { inRecovery } from './stores/recovery'

async function start() {
  const app = createApp(App)
  app.use(router)
  // Mounted once the first screen's code is in, so the loading state of the
  // host page gives way to a drawn screen rather than to an empty frame.
  await router.isReady().catch(() => {})
  app.mount('#app')
  document.getElementById('sd-boot')?.remove()
  // The desktop window shows at the page's first call on its bridge: laid
  // out first, the screen only has to be painted once the window is up.
  void document.body.offsetHeight
  await apiBaseReady()
  if (await inRecovery()) await router.replace('/recovery')
}

start()
