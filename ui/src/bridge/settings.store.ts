import { create } from 'zustand'
import { defaultSettings, settingsCommands, type Settings } from './settings'

interface SettingsState {
  settings: Settings
  init(): Promise<void>
  setOpacity(opacity: number): void
  // Answers whether the shell applied the change (false when the system refused it).
  toggleContentProtected(): Promise<boolean>
  setBlackholeStepsShow(show: boolean): Promise<void>
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  settings: { ...defaultSettings },

  async init() {
    const settings = await settingsCommands.readSettings()
    if (!settings) return
    // A window starts with the protection the file asks for.
    await settingsCommands.setContentProtected(settings.contentProtected)
    console.log('settings:', settings)
    set({ settings })
  },

  setOpacity(opacity) {
    // Not awaited: the frame follows the slider whatever the shell answers.
    void settingsCommands.setOpacity(opacity)
    set({ settings: { ...get().settings, opacity } })
  },

  async toggleContentProtected() {
    const next = !get().settings.contentProtected
    const applied = await settingsCommands.setContentProtected(next)
    if (applied !== true) return false
    set({ settings: { ...get().settings, contentProtected: next } })
    return true
  },

  async setBlackholeStepsShow(show) {
    await settingsCommands.setBlackholeStepsShow(show)
    set({ settings: { ...get().settings, blackholeStepsShows: show } })
  },
}))
