import { defineConfig, type Plugin } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import { tanstackRouter } from '@tanstack/router-plugin/vite'
import { contentSecurityPolicy, loadUiConfig } from './tooling/kelvane-config.ts'

const uiConfig = loadUiConfig()

// Ships the policy beside the pages so the host serves exactly what the browser tests check.
function emitCsp(): Plugin {
  return {
    name: 'kelvane-csp',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'csp.txt', source: contentSecurityPolicy(uiConfig) + '\n' })
    },
  }
}

export default defineConfig({
  plugins: [
    tanstackRouter({
      target: 'react',
      autoCodeSplitting: true,
      routesDirectory: './src/routes',
      generatedRouteTree: './src/routeTree.gen.ts',
    }),
    react(),
    tailwindcss(),
    emitCsp(),
  ],
  define: {
    // The identity client expects Node's global.
    global: 'globalThis',
    __KELVANE_CONFIG__: JSON.stringify(uiConfig),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    // Lets the size report follow imports exactly.
    manifest: true,
    chunkSizeWarningLimit: 4096,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
})
