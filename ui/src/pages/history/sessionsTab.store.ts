import { create } from 'zustand'

export type SessionsTab = 'interviewee' | 'help'

// The history page's tab; lives as long as the window's page, so a return finds the last one.
export const useSessionsTabStore = create<{ tab: SessionsTab; setTab(tab: SessionsTab): void }>()((set) => ({
  tab: 'interviewee',
  setTab: (tab) => set({ tab }),
}))
