import { create } from 'zustand'

// The credentials of a sign-in waiting for its second-factor code, in memory only, so the
// code page can finish it or start it again.
interface SignInState {
  email: string
  password: string
  hold(email: string, password: string): void
  clear(): void
}

export const useSignInStore = create<SignInState>()((set) => ({
  email: '',
  password: '',
  hold: (email, password) => set({ email, password }),
  clear: () => set({ email: '', password: '' }),
}))
