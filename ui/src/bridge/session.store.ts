import { create } from 'zustand'
import { sessionStore, type Session } from './session'

interface SessionState {
  session: Session | undefined
  init(): Promise<void>
  clearSession(): void
}

export const useSessionStore = create<SessionState>()((set) => ({
  session: undefined,

  async init() {
    try {
      set({ session: await sessionStore.getSession() })
    } catch (err) {
      // Reads are made at start without a caller to report to; the session stays absent.
      console.error('Failed to read session:', err)
    }
  },

  clearSession() {
    sessionStore.clearSession().catch((err: unknown) => console.error('Failed to clear session:', err))
    set({ session: undefined })
  },
}))
