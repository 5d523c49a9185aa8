import { invoke } from './invoke'
import { PLUGIN } from './plugins'

// Window operations. None of them fails towards its caller: errors are logged and swallowed.
export const Windows = {
  async closeCurrentWindow(): Promise<void> {
    try {
      await invoke(PLUGIN.windowClose)
    } catch (err) {
      console.error('Failed to close window:', err)
    }
  },

  async closeWindow(label: string): Promise<void> {
    try {
      // Only an existing window is closed; asking for an absent one must not create it.
      const labels = await invoke<unknown>(PLUGIN.windowList)
      if (!Array.isArray(labels) || !labels.includes(label)) return
      await invoke(PLUGIN.windowClose, { label })
    } catch (err) {
      console.error(`Failed to close window ${label}:`, err)
    }
  },

  async minimizeCurrentWindow(): Promise<void> {
    try {
      const minimizable = await invoke<boolean>(PLUGIN.windowIsMinimizable)
      if (minimizable === true) await invoke(PLUGIN.windowMinimize)
    } catch (err) {
      console.error('Failed to minimize window:', err)
    }
  },

  async maximizeCurrentWindow(): Promise<void> {
    try {
      await invoke(PLUGIN.windowToggleMaximize)
    } catch (err) {
      console.error('Failed to maximize window:', err)
    }
  },

  async goToMain(): Promise<void> {
    try {
      await invoke('go_to_main')
    } catch (err) {
      console.error('Failed to go to main window:', err)
    }
  },

  async goToAuth(): Promise<void> {
    try {
      await invoke('go_to_auth')
    } catch (err) {
      console.error('Failed to go to auth window:', err)
    }
  },
}
