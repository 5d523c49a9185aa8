import { useState } from 'react'
import { useForm } from '@tanstack/react-form'
import { useNavigate } from '@tanstack/react-router'
import Select from 'react-select'
import { ArrowRight, Phone, Video } from 'lucide-react'
import { loggableError } from '../../api/errors'
import { useSessionStore } from '../../bridge/session.store'
import { cn } from '../../lib/cn'
import { Dots } from '../../components/Dots'
import { FieldInfo } from '../../components/FieldInfo'
import { InputField } from '../../components/InputField'
import { useIntervieweeStore } from '../interviewee.store'
import { FileDragField } from '../setup/FileDragField'
import { SetupFailure } from '../setup/SetupFailure'
import { setupFailureText } from '../setup/setupFailureText'
import { useInitIntervieweeSession } from '../useInterviewee'
import { LANGUAGE_OPTIONS } from './codingLanguages'
import { fileTypeOf, initialInterviewee, intervieweeSchema, type IntervieweeSetup } from './interviewee.types'

export const RESUME_ACCEPT = '.pdf, .doc, .docx, .txt, .md '
export const NO_RESUME = 'Choose a résumé file to continue'
export const INIT_FAILED = 'Failed to initialize interviewee session.'

const TYPES = [
  { value: 'live', label: 'Live Interview', Icon: Video },
  { value: 'phone', label: 'Phone Interview', Icon: Phone },
] as const

function Label({ htmlFor, children }: { htmlFor?: string; children: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-sm text-white">
      {children}
    </label>
  )
}

export function IntervieweeForm() {
  const navigate = useNavigate()
  const initIntervieweeSession = useInitIntervieweeSession()
  const setInterviewee = useIntervieweeStore((s) => s.setInterviewee)
  const [missingResume, setMissingResume] = useState(false)

  const [failure, setFailure] = useState<string | null>(null)

  const form = useForm({
    defaultValues: initialInterviewee,
    validators: { onChange: intervieweeSchema, onSubmit: intervieweeSchema },
    onSubmit: async ({ value }) => {
      const file = value.resumeFile[0]
      if (!file) {
        setMissingResume(true)
        return
      }
      const setup: IntervieweeSetup = {
        ...value,
        resumeFileType: fileTypeOf(file.name),
        userId: useSessionStore.getState().session?.userId,
      }
      setFailure(null)
      try {
        const answer = await initIntervieweeSession.mutateAsync(setup)
        if (!answer.session_id || answer.error) throw new Error(INIT_FAILED)
        setInterviewee(setup)
        await navigate({ to: '/interviewee/$sessionId', params: { sessionId: answer.session_id } })
      } catch (err) {
        // The form stays filled for another try.
        console.error(INIT_FAILED, loggableError(err))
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
      <form.Field name="interviewtype">
        {(field) => (
          <div>
            <Label>Interview Type</Label>
            <div className="flex overflow-hidden rounded-lg border border-white/20">
              {TYPES.map(({ value, label, Icon }) => (
                <button
                  key={value}
                  type="button"
                  aria-pressed={field.state.value === value}
                  onClick={() => field.handleChange(value)}
                  className={cn(
                    'flex flex-1 items-center justify-center gap-2 py-2 text-sm text-white/80 transition',
                    field.state.value === value ? 'bg-gradient-to-r from-purple-600 to-blue-600 text-white' : 'bg-white/10 hover:bg-white/20',
                  )}
                >
                  <Icon className="size-4" />
                  {label}
                </button>
              ))}
            </div>
            <FieldInfo field={field} />
          </div>
        )}
      </form.Field>

      <form.Field name="resumeFile">
        {(field) => (
          <div>
            <Label>Resume/CV</Label>
            <FileDragField
              accept={RESUME_ACCEPT}
              files={field.state.value}
              name={field.name}
              onFilesSelected={(files) => {
                if (files.length > 0) setMissingResume(false)
                field.handleChange(files)
              }}
            />
            <FieldInfo field={field} />
            {missingResume && (
              <p role="alert" className="mt-1 text-xs text-red-400">
                {NO_RESUME}
              </p>
            )}
          </div>
        )}
      </form.Field>

      <div className="grid grid-cols-2 gap-4">
        <form.Field name="jobTitle">
          {(field) => (
            <div>
              <Label htmlFor={field.name}>Job Title</Label>
              <InputField
                id={field.name}
                name={field.name}
                placeholder="Developer, Designer..."
                value={field.state.value}
                onBlur={field.handleBlur}
                onChange={(e) => field.handleChange(e.target.value)}
              />
              <FieldInfo field={field} />
            </div>
          )}
        </form.Field>
        <form.Field name="companyName">
          {(field) => (
            <div>
              <Label htmlFor={field.name}>Company Name</Label>
              <InputField
                id={field.name}
                name={field.name}
                placeholder="Enter the company name..."
                value={field.state.value ?? ''}
                onBlur={field.handleBlur}
                onChange={(e) => field.handleChange(e.target.value)}
              />
              <FieldInfo field={field} />
            </div>
          )}
        </form.Field>
      </div>

      <form.Field name="primaryCodingLang">
        {(field) => (
          <div>
            <Label htmlFor="primaryCodingLang">Primary Coding Language</Label>
            <Select
              inputId="primaryCodingLang"
              options={LANGUAGE_OPTIONS}
              // The language the session will use, as the option itself: the list opens at it.
              value={LANGUAGE_OPTIONS.find((o) => o.value === field.state.value) ?? null}
              onChange={(option) => {
                if (option) field.handleChange(option.value)
              }}
              onBlur={field.handleBlur}
              // Upward when the window has no room below: the chosen language stays in sight.
              menuPlacement="auto"
              classNames={{
                control: () => '!rounded-md !border-0 !bg-white/20 !shadow-none',
                singleValue: () => '!text-white',
                input: () => '!text-white',
                placeholder: () => '!text-white/50',
                menu: () => '!bg-slate-800 !text-white',
                option: (s) => cn('!text-white', s.isFocused ? '!bg-purple-600/60' : '!bg-transparent'),
              }}
            />
            <FieldInfo field={field} />
          </div>
        )}
      </form.Field>

      <SetupFailure text={failure} />

      <form.Subscribe selector={(s) => [s.canSubmit, s.isSubmitting] as const}>
        {([canSubmit, submitting]) => (
          <button
            type="submit"
            disabled={!canSubmit || submitting}
            className="flex w-full items-center justify-center gap-2 rounded-lg bg-gradient-to-r from-purple-600 to-blue-600 py-3 font-semibold text-white transition disabled:opacity-50"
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
