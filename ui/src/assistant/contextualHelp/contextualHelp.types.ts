import { z } from 'zod'

export const contextualHelpSchema = z.object({
  file: z
    .array(z.instanceof(File, { message: 'Must be a valid File object' }), { message: 'Must be a valid File object' })
    .optional(),
  additionalContext: z.string().optional(),
  useCaseDescription: z.string().optional(),
  fileType: z.string().optional(),
  userId: z.string().optional(),
})

export type ContextualHelpSetup = z.infer<typeof contextualHelpSchema>

// An emptied list (a chooser cancelled after an earlier pick) holds no file.
export const holdsFile = (setup: Pick<ContextualHelpSetup, 'file'>): boolean => (setup.file?.length ?? 0) > 0
