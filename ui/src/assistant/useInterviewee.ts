import { useMutation } from '@tanstack/react-query'
import { useInterviewApi } from '../api/useAppClient'
import type { IntervieweeSetup } from './interviewee/interviewee.types'

export interface InitSessionAnswer {
  session_id?: string
  error?: unknown
  [key: string]: unknown
}

// The multipart body of a new interview session, parts in the service's order. Only the
// first chosen file is sent; company, interview type and language stay on this side.
export function initSessionForm(setup: IntervieweeSetup): FormData {
  const body = new FormData()
  const file = setup.resumeFile[0]
  if (file) body.append('resume_file', file, file.name)
  body.append('resume_file_type', setup.resumeFileType)
  body.append('job_title', setup.jobTitle)
  body.append('user_id', setup.userId ?? '')
  return body
}

// `initIntervieweeSession`: creates the session on the interview service.
export function useInitIntervieweeSession() {
  const { api } = useInterviewApi()
  return useMutation({
    mutationFn: async (setup: IntervieweeSetup) =>
      (await api.post<InitSessionAnswer>('/init_server', initSessionForm(setup))).data,
  })
}

