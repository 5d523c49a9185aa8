import { create } from 'zustand'

interface DeviceChoiceState {
  // The device the user picked in the panel; none while the default (or nothing) is picked,
  // so the shell keeps choosing its own default.
  deviceName: string | undefined
  chooseDevice(name: string | undefined): void
}

// The session page's device choice, shared by its panel and its Start button.
export const useDeviceChoiceStore = create<DeviceChoiceState>()((set) => ({
  deviceName: undefined,
  chooseDevice: (deviceName) => set({ deviceName }),
}))
