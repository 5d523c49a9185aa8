import { create } from 'zustand'

export type CodeTab = 'editor' | 'execution'

interface CodeTabState {
  tab: CodeTab
  setTab(tab: CodeTab): void
}

// For the life of the window: the panel reopens on the view last chosen.
export const useCodeTabStore = create<CodeTabState>()((set) => ({
  tab: 'editor',
  setTab: (tab) => set({ tab }),
}))
