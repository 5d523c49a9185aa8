import { create } from 'zustand'
import type { IntervieweeSetup } from './interviewee/interviewee.types'

interface IntervieweeState {
  interviewee: IntervieweeSetup | undefined
  setInterviewee(setup: IntervieweeSetup): void
}

// The submitted setup, for the life of the window only.
export const useIntervieweeStore = create<IntervieweeState>()((set) => ({
  interviewee: undefined,
  setInterviewee: (interviewee) => set({ interviewee }),
}))
