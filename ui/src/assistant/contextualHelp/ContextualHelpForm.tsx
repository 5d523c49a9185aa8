import { useState } from 'react'
import { useForm } from '@tanstack/react-form'
import { useNavigate } from '@tanstack/react-router'
import { ArrowRight } from 'lucide-react'
import { loggableError } from '../../api/errors'
import { useSessionStore } from '../../bridge/session.store'
import { Dots } from '../../components/Dots'
import { FieldInfo } from '../../components/FieldInfo'
import { fileTypeOf } from '../interviewee/interviewee.types'
import { FileDragField } from '../setup/FileDragField'
import { SetupFailure } from '../setup/SetupFailure'
import { setupFailureText } from '../setup/setupFailureText'
import { useInitHelpSession } from '../useContextualHelp'
import { contextualHelpSchema, holdsFile, type ContextualHelpSetup } from './contextualHelp.types'

export const DOCUMENT_ACCEPT = '.pdf, .doc, .docx, .txt, .md '
export const HELP_INIT_FAILED = 'Failed to initilize a contextual help session.'

const TEXT_AREA =
  'h-24 w-full resize-none rounded-md bg-white/20 px-3 py-2 text-white placeholder:text-white/50 outline-none focus:ring-2 focus:ring-blue-400 disabled:cursor-not-allowed disabled:opacity-50'

function Label({ htmlFor, children }: { htmlFor?: string; children: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-sm text-white">
      {children}
    </label>
  )
}

export function ContextualHelpForm() {
  const navigate = useNavigate()
  const initHelpSession = useInitHelpSession()

  const [failure, setFailure] = useState<string | null>(null)

  const form = useForm({
    defaultValues: {} as ContextualHelpSetup,
    validators: { onChange: contextualHelpSchema, onSubmit: contextualHelpSchema },
    onSubmit: async ({ value }) => {
      const setup: ContextualHelpSetup = {
        ...value,
        ...(holdsFile(value) ? { fileType: fileTypeOf(value.file![0]!.name) } : {}),
        userId: useSessionStore.getState().session?.userId,
      }
      setFailure(null)
      try {
        const answer = await initHelpSession.mutateAsync(setup)
        if (!answer.session_id) throw new Error(HELP_INIT_FAILED)
        await navigate({ to: '/contextualHelp/$sessionId', params: { sessionId: answer.session_id } })
      } catch (err) {
        // The form stays filled for another try.
        console.error(HELP_INIT_FAILED, loggableError(err))
        setFailure(setupFailureText(err))
      }
    },
  })

  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault()
        e.stopPropagation()
        void form.handleSubmit()
      }}
      className="flex flex-col gap-4"
    >
      {/* A description and a document exclude each other: either side locks the other. */}
      <form.Subscribe selector={(s) => [holdsFile(s.values), !!s.values.useCaseDescription] as const}>
        {([fileHeld, described]) => (
          <>
            <form.Field name="file">
              {(field) => (
                <div>
                  <Label>Upload Documents</Label>
                  <FileDragField
                    accept={DOCUMENT_ACCEPT}
                    files={field.state.value}
                    name={field.name}
                    disabled={described}
                    onFilesSelected={(files) => field.handleChange(files)}
                  />
                  <FieldInfo field={field} />
                </div>
              )}
            </form.Field>

            <form.Field name="additionalContext">
              {(field) => (
                <div>
                  <Label htmlFor={field.name}>Additional Context</Label>
                  <textarea
                    id={field.name}
                    name={field.name}
                    className={TEXT_AREA}
                    placeholder="Provide any additional context that might be helpful..."
                    disabled={described}
                    value={field.state.value ?? ''}
                    onBlur={field.handleBlur}
                    onChange={(e) => field.handleChange(e.target.value)}
                  />
                  <FieldInfo field={field} />
                </div>
              )}
            </form.Field>

            <div className="flex items-center gap-3 text-sm text-white/60" role="separator">
              <span className="h-px flex-1 bg-white/20" />
              OR
              <span className="h-px flex-1 bg-white/20" />
            </div>

            <form.Field name="useCaseDescription">
              {(field) => (
                <div>
                  <Label htmlFor={field.name}>Use Case Description</Label>
                  <textarea
                    id={field.name}
                    name={field.name}
                    className={TEXT_AREA}
                    placeholder="Describe your use case or what you need help with..."
                    disabled={fileHeld}
                    value={field.state.value ?? ''}
                    onBlur={field.handleBlur}
                    onChange={(e) => field.handleChange(e.target.value)}
                  />
                  <FieldInfo field={field} />
                </div>
              )}
            </form.Field>
          </>
        )}
      </form.Subscribe>

      <SetupFailure text={failure} />

      <form.Subscribe
        selector={(s) => [s.canSubmit, s.isSubmitting, holdsFile(s.values) || !!s.values.useCaseDescription] as const}
      >
        {([canSubmit, submitting, enough]) => (
          <button
            type="submit"
            disabled={!canSubmit || submitting || !enough}
            className="flex w-full items-center justify-center gap-2 rounded-lg bg-gradient-to-r from-blue-600 to-purple-600 py-3 font-semibold text-white transition disabled:from-slate-600 disabled:to-slate-600 disabled:opacity-60"
          >
            {submitting ? (
              <>
                <Dots label="Starting" />
                Starting the session…
              </>
            ) : (
              <>
                Continue
                <ArrowRight className="size-4" />
              </>
            )}
          </button>
        )}
      </form.Subscribe>
    </form>
  )
}
