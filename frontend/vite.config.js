import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { proxiedOrigin } from './devOrigin.js'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { precompress } from './vite.precompress.js'

// The seeded principal's initial password is one build setting; the C++ build
// hands the same value to the server and to this page.
const adminPassword = process.env.SPROUTDESK_ADMIN_PASSWORD || 'tulip947'
const apiTarget = process.env.SPROUTDESK_API || 'http://127.0.0.1:19701'

export default defineConfig({
  // Relative asset paths: the page is loaded from the window's custom scheme
  // as well as over http from the headless server.
  base: './',
  plugins: [
    vue(),
    // Only the kit's components that templates use, each with its own styles:
    // the first paint waits for nothing else.
    Components({ resolvers: [ElementPlusResolver({ importStyle: 'css' })], dts: false }),
    precompress(),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: {
    'import.meta.env.SPROUTDESK_ADMIN_PASSWORD': JSON.stringify(adminPassword),
  },
  server: {
    // Dev only: the page runs on Vite's origin and asks it for /api. The
    // server's Host check needs the target's own host name, its Origin check
    // the target's own origin.
    proxy: {
      '/api': {
        target: apiTarget,
        changeOrigin: true,
        configure: (proxy) =>
          proxy.on('proxyReq', (proxyReq, req) => {
            const origin = proxiedOrigin(req.headers.origin, req.headers.host, apiTarget)
            if (origin) proxyReq.setHeader('origin', origin)
          }),
      },
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    include: ['tests/unit/**/*.test.js'],
    environment: 'node',
    setupFiles: ['tests/unit/setup.js'],
  },
})
