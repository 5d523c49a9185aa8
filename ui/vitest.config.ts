import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import { loadUiConfig } from './tooling/kelvane-config.ts'

export default defineConfig({
  plugins: [react()],
  define: {
    global: 'globalThis',
    __KELVANE_CONFIG__: JSON.stringify(loadUiConfig()),
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test/setup.ts'],
    restoreMocks: true,
  },
})
