import { create } from 'zustand'

interface TitleBarState {
  bhStepsIsShow: boolean
  showBHSteps(): void
  hideBHSteps(): void
}

// A page's request to show the loopback-driver steps even when the settings would hide them.
export const useTitleBarStore = create<TitleBarState>()((set) => ({
  bhStepsIsShow: false,
  showBHSteps: () => set({ bhStepsIsShow: true }),
  hideBHSteps: () => set({ bhStepsIsShow: false }),
}))

