import { z } from 'zod'

export const intervieweeSchema = z.object({
  interviewtype: z.enum(['phone', 'live']),
  resumeFile: z.array(z.instanceof(File, { message: 'Must be a valid File object' }), {
    message: 'Must be a valid File object',
  }),
  jobTitle: z.string().min(1, 'Job title is required and cannot be empty'),
  resumeFileType: z.string().optional(),
  companyName: z.string().optional(),
  primaryCodingLang: z.string().optional(),
  userId: z.string().optional(),
})

export type IntervieweeFormValue = z.infer<typeof intervieweeSchema>

// The submitted setup: the form's value with the résumé's type and the user added.
export type IntervieweeSetup = IntervieweeFormValue & { resumeFileType: string; userId?: string }

export const initialInterviewee: IntervieweeFormValue = {
  interviewtype: 'live',
  resumeFile: [],
  jobTitle: '',
  companyName: '',
  primaryCodingLang: 'javascript',
}

// The part of a file name after its last dot, or the whole name without one.
export function fileTypeOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot === -1 ? name : name.slice(dot + 1)
}
