import { useState } from 'react'
import { useForm } from '@tanstack/react-form'
import { useNavigate } from '@tanstack/react-router'
import { errorText, isSecondFactor } from '../../api/cognito'
import { loggableError } from '../../api/errors'
import { useAuthApi } from '../../api/useAppClient'
import { useCognitoAuth } from '../../api/useCognitoAuth'
import { GlassLayout } from '../../shell/GlassLayout'
import { signInDefaults, signInSchema } from './auth.types'
import { completeSignIn } from './completeSignIn'
import { Dots } from '../../components/Dots'
import { FieldInfo } from '../../components/FieldInfo'
import { InputField } from '../../components/InputField'
import { useSignInStore } from './signIn.store'
import { ProductName, SupportLine } from './SupportLine'
import { GradientButton } from './Welcome'

export const EMAIL_CHECK_PAUSE_MS = 800

export function Step2Page() {
  const navigate = useNavigate()
  const auth = useCognitoAuth()
  const { checkEmailIfExist } = useAuthApi()
  const [failure, setFailure] = useState<string>()

  // The backend's word on whether the account exists; a check that cannot run adds no error.
  const checkEmail = async (value: string): Promise<string | undefined> => {
    if (!signInSchema.shape.email.safeParse(value).success) return undefined
    try {
      const answer = await checkEmailIfExist.mutateAsync(value)
      if (!answer.error && !answer.result && typeof answer.message === 'string' && answer.message) return answer.message
    } catch {
      // the sign-in itself will tell
    }
    return undefined
  }

  const form = useForm({
    defaultValues: signInDefaults,
    validators: { onChange: signInSchema, onSubmit: signInSchema },
    // The form would drop a submit made while the e-mail check waits out its pause; the
    // submit validators below still decide, so nothing invalid is sent.
    canSubmitWhenInvalid: true,
    onSubmit: async ({ value }) => {
      setFailure(undefined)
      try {
        const result = await auth.login(value.email, value.password)
        if (isSecondFactor(result)) {
          useSignInStore.getState().hold(value.email, value.password)
          await navigate({ to: '/auth/step3' })
          return
        }
        await completeSignIn(result, value.email)
      } catch (err) {
        console.error('Login failed:', loggableError(err))
        setFailure(errorText(err))
      }
    },
  })

  return (
    <div className="mx-auto w-full max-w-md">
      <h1 className="text-3xl font-bold">
        <ProductName />
      </h1>
      <h2 className="mt-2 text-xl font-semibold text-white">Welcome Back</h2>
      <p className="mb-6 text-white/70">Sign in to continue to your account</p>
      <GlassLayout className="rounded-xl p-6">
        <form
          noValidate
          onSubmit={(e) => {
            e.preventDefault()
            e.stopPropagation()
            // The last attempt's reason goes as soon as a new attempt starts, not after its checks.
            setFailure(undefined)
            void form.handleSubmit()
          }}
          className="flex flex-col gap-4"
        >
          <form.Field
            name="email"
            asyncDebounceMs={EMAIL_CHECK_PAUSE_MS}
            validators={{
              // Before the first attempt the check waits for the field to be left; after
              // it, every change is checked.
              onBlurAsync: ({ value, fieldApi }) =>
                fieldApi.form.state.submissionAttempts === 0 ? checkEmail(value) : undefined,
              onChangeAsync: ({ value, fieldApi }) =>
                fieldApi.form.state.submissionAttempts > 0 ? checkEmail(value) : undefined,
              onSubmitAsync: ({ value }) => checkEmail(value),
            }}
          >
            {(field) => (
              <div>
                <label htmlFor={field.name} className="mb-1 block text-sm text-white">
                  Email
                </label>
                <InputField
                  id={field.name}
                  name={field.name}
                  type="email"
                  autoComplete="username"
                  autoFocus
                  placeholder="Enter your email"
                  value={field.state.value}
                  onBlur={field.handleBlur}
                  onChange={(e) => field.handleChange(e.target.value)}
                />
                <FieldInfo field={field} />
              </div>
            )}
          </form.Field>
          <form.Field name="password">
            {(field) => (
              <div>
                <label htmlFor={field.name} className="mb-1 block text-sm text-white">
                  Password
                </label>
                <InputField
                  id={field.name}
                  name={field.name}
                  type="password"
                  autoComplete="current-password"
                  placeholder="Enter your password"
                  value={field.state.value}
                  onBlur={field.handleBlur}
                  onChange={(e) => field.handleChange(e.target.value)}
                />
                <FieldInfo field={field} />
              </div>
            )}
          </form.Field>
          <form.Subscribe
            selector={(s) => [s.isTouched, s.isValid, s.isValidating, s.isSubmitting] as const}
          >
            {([touched, valid, validating, submitting]) => (
              // A submit during a running check would be dropped, so the button waits for it.
              <GradientButton
                type="submit"
                disabled={!(!touched || (valid && !validating)) || submitting || auth.loading}
              >
                {submitting ? <Dots label="Signing in" /> : 'Submit'}
              </GradientButton>
            )}
          </form.Subscribe>
          {failure && (
            <p data-testid="sign-in-failure" className="text-center text-sm text-red-400">
              Sign-in failed: {failure}
            </p>
          )}
        </form>
      </GlassLayout>
      <SupportLine />
    </div>
  )
}
