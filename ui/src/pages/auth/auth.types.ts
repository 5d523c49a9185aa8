import { z } from 'zod'

export const signInSchema = z.object({
  email: z.email({ error: 'Invalid input' }),
  password: z.string().min(6, { error: 'Password must be at least 6 characters long' }),
})

export const codeSchema = signInSchema.extend({
  digits: z.string().length(6, { error: 'Code must be 6 digits long' }),
})

export type SignInValues = z.infer<typeof signInSchema>
export type CodeValues = z.infer<typeof codeSchema>

export const signInDefaults: SignInValues = { email: '', password: '' }
export const codeDefaults: CodeValues = { email: '', password: '', digits: '' }

// The persisted Session record as the sign-in writes it.
export const sessionSchema = z.object({
  accessToken: z.string(),
  expireAt: z.number(),
  refreshToken: z.string(),
  idToken: z.string(),
  username: z.string(),
  userId: z.string(),
  workspaceId: z.number(),
})
export type SessionShape = z.infer<typeof sessionSchema>
