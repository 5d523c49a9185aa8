import { invoke } from './invoke'

// Loopback audio driver. Failures are logged and yield nothing.
export const macos = {
  async isBlackholeInstalled(): Promise<boolean | undefined> {
    try {
      return await invoke<boolean>('blackhole_installed')
    } catch (err) {
      console.error('Failed to check the BlackHole driver:', err)
      return undefined
    }
  },

  async installBlackhole(): Promise<void> {
    try {
      await invoke('install_blackhole')
    } catch (err) {
      console.error('Failed to install the BlackHole driver:', err)
    }
  },
}
