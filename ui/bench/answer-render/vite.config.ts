import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import { loadUiConfig } from '../../tooling/kelvane-config.ts'

// A page with nothing but the answer bubble, for timing it in Chromium. The markdown stack
// is kept in one chunk so that its size can be read off.
export default defineConfig({
  root: import.meta.dirname,
  plugins: [react(), tailwindcss()],
  define: { global: 'globalThis', __KELVANE_CONFIG__: JSON.stringify(loadUiConfig()) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (/node_modules\/(react-dom|react|scheduler|dayjs|lucide-react|tailwind-merge|clsx)\//.test(id)) return 'vendor'
          if (id.includes('node_modules') || /\/src\/assistant\/messages\/(markdown\/|MarkdownContent)/.test(id)) return 'markdown'
        },
      },
    },
  },
})
