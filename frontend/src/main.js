import { createApp } from 'vue'
import ElementPlus from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as ElementPlusIcons from '@element-plus/icons-vue'
import 'element-plus/dist/index.css'
import '@/styles/theme.css'
import '@/styles/common.css'
import App from './App.vue'
import { router } from './router'
import { resolveApiBase } from './api/base'

async function start() {
  await resolveApiBase()
  const app = createApp(App)
  for (const [name, component] of Object.entries(ElementPlusIcons)) {
    app.component(name, component)
  }
  app.use(router)
  app.use(ElementPlus, { locale: zhCn })
  app.mount('#app')
}

start()
