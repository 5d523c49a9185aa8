import { invoke } from './invoke'

export interface Settings {
  opacity: number
  contentProtected: boolean
  blackholeStepsShows: boolean
}

export const defaultSettings: Settings = {
  contentProtected: false,
  opacity: 1,
  blackholeStepsShows: true,
}

// Appearance settings commands. Failures are logged and yield nothing.
export const settingsCommands = {
  async readSettings(): Promise<Settings | undefined> {
    try {
      const settings = await invoke<Settings>('read_settings', {})
      console.log('read_settings:', settings)
      return settings
    } catch (err) {
      console.error('Failed to read settings:', err)
      return undefined
    }
  },

  async setOpacity(opacity: number): Promise<unknown> {
    try {
      const answer = await invoke('update_opacity', { opacity })
      console.log('update_opacity:', answer)
      return answer
    } catch (err) {
      console.error('Failed to update opacity:', err)
      return undefined
    }
  },

  async setContentProtected(isProtected: boolean): Promise<boolean | undefined> {
    try {
      const answer = await invoke<boolean>('update_content_protected', { protected: isProtected })
      console.log('update_content_protected:', answer)
      return answer
    } catch (err) {
      console.error('Failed to update content protection:', err)
      return undefined
    }
  },

  async setBlackholeStepsShow(show: boolean): Promise<unknown> {
    try {
      const answer = await invoke('update_blackhole_steps_show', { show })
      console.log('update_blackhole_steps_show:', answer)
      return answer
    } catch (err) {
      console.error('Failed to update the BlackHole steps flag:', err)
      return undefined
    }
  },
}
