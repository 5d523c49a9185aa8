import { useState } from 'react'
import { useForm } from '@tanstack/react-form'
import { Link } from '@tanstack/react-router'
import { OTPInput, REGEXP_ONLY_DIGITS } from 'input-otp'
import { ShieldCheck } from 'lucide-react'
import { dropPendingChallenge, errorText, isSecondFactor, pendingChallenge, type SecondFactorRequired } from '../../api/cognito'
import { loggableError } from '../../api/errors'
import { useCognitoAuth } from '../../api/useCognitoAuth'
import { cn } from '../../lib/cn'
import { GlassLayout } from '../../shell/GlassLayout'
import { codeDefaults, codeSchema } from './auth.types'
import { completeSignIn } from './completeSignIn'
import { FieldInfo } from '../../components/FieldInfo'
import { useSignInStore } from './signIn.store'
import { GradientButton } from './Welcome'

const GREEN_TO_BLUE = 'bg-gradient-to-r from-green-500 to-blue-600'

// Where the code comes from depends on the second factor the pool asked for.
export function codeSourceText(challengeName: string | undefined): string {
  if (challengeName === 'SOFTWARE_TOKEN_MFA') return 'Enter the 6-digit code shown in your authenticator app.'
  if (challengeName === 'SMS_MFA') return "We've sent a 6-digit verification code to your phone."
  return "We've sent a 6-digit verification code to your email address."
}

// The second factor: the code finishes the sign-in the form started.
export function Step3Page() {
  const auth = useCognitoAuth()
  const email = useSignInStore((s) => s.email)
  const password = useSignInStore((s) => s.password)
  const [failure, setFailure] = useState<string>()
  const [notice, setNotice] = useState<string>()
  const [challengeName, setChallengeName] = useState(() => pendingChallenge()?.challengeName)

  const finish = async (work: () => Promise<void>) => {
    setFailure(undefined)
    setNotice(undefined)
    try {
      await work()
    } catch (err) {
      console.error('Login failed:', loggableError(err))
      setFailure(errorText(err))
    }
  }

  // A fresh start for the boxes: an emptied field is not a wrong code.
  const takeChallenge = (name: SecondFactorRequired['challengeName']) => {
    form.resetField('digits')
    setChallengeName(name)
  }

  const renewChallenge = async () => {
    try {
      const result = await auth.login(email, password)
      if (isSecondFactor(result)) takeChallenge(result.challengeName)
    } catch (err) {
      console.error('Login failed:', loggableError(err))
    }
  }

  const form = useForm({
    defaultValues: { ...codeDefaults, email, password },
    validators: { onChange: codeSchema, onSubmit: codeSchema },
    onSubmit: ({ value }) =>
      finish(async () => {
        console.log('Form Submitted')
        let session
        try {
          session = await auth.verifyOTP(value.digits)
        } catch (err) {
          // The pool spends a challenge on any answer, right or wrong: the next code needs a fresh one.
          await renewChallenge()
          throw err
        }
        if (!session) throw new Error('No user to verify')
        await completeSignIn(session, value.email)
        useSignInStore.getState().clear()
      }),
  })

  // Starting the sign-in again makes the pool issue a fresh challenge (and code).
  const resend = () =>
    finish(async () => {
      const result = await auth.login(email, password)
      if (isSecondFactor(result)) {
        takeChallenge(result.challengeName)
        setNotice('A new code has been requested.')
        return
      }
      await completeSignIn(result, email)
      useSignInStore.getState().clear()
    })

  return (
    <div className="mx-auto w-full max-w-md text-center">
      <div className={cn('mx-auto mb-4 flex size-14 items-center justify-center rounded-full', GREEN_TO_BLUE)}>
        <ShieldCheck className="size-7 text-white" />
      </div>
      <h1 className="mb-2 text-2xl font-bold text-white">Verify Your Account</h1>
      <p className="mb-6 text-white/80">{codeSourceText(challengeName)}</p>
      {!email ? (
        <p className="text-white/80">
          This sign-in is no longer waiting for a code.{' '}
          <Link to="/auth/step2" className="underline">
            Sign in again
          </Link>
        </p>
      ) : (
        <GlassLayout className="rounded-xl p-6">
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault()
              e.stopPropagation()
              void form.handleSubmit()
            }}
            className="flex flex-col gap-4"
          >
            <form.Field name="digits">
              {(field) => (
                <div>
                  <OTPInput
                    maxLength={6}
                    pattern={REGEXP_ONLY_DIGITS}
                    value={field.state.value}
                    onChange={(v) => field.handleChange(v)}
                    onBlur={field.handleBlur}
                    aria-label="Verification code"
                    autoFocus
                    containerClassName="flex justify-center gap-2"
                    render={({ slots }) =>
                      slots.map((slot, i) => (
                        <div
                          key={i}
                          data-testid="code-box"
                          className={cn(
                            'flex size-12 items-center justify-center rounded-md bg-white/20 text-center text-lg font-bold text-white',
                            slot.isActive && 'ring-2 ring-green-400',
                          )}
                        >
                          {slot.char}
                          {slot.hasFakeCaret && <span className="h-5 w-px animate-pulse bg-white" />}
                        </div>
                      ))
                    }
                  />
                  <FieldInfo field={field} />
                </div>
              )}
            </form.Field>
            <form.Subscribe selector={(s) => [s.canSubmit, s.isSubmitting] as const}>
              {([canSubmit, submitting]) => (
                <GradientButton type="submit" disabled={!canSubmit || submitting} className={GREEN_TO_BLUE}>
                  {submitting ? '...' : 'Verify Code'}
                </GradientButton>
              )}
            </form.Subscribe>
            {failure && (
              <p data-testid="sign-in-failure" className="text-sm text-red-400">
                Verification failed: {failure}
              </p>
            )}
            {notice && <p className="text-sm text-white/80">{notice}</p>}
          </form>
          {/* An authenticator app makes its own codes: there is nothing to send again. */}
          {challengeName !== 'SOFTWARE_TOKEN_MFA' && (
            <p className="mt-4 text-sm text-white/70">
              Didn&apos;t receive the code?{' '}
              <button type="button" onClick={() => void resend()} disabled={auth.loading} className="underline">
                Resend
              </button>
            </p>
          )}
          <p className="mt-2 text-sm text-white/70">
            <Link
              to="/auth/step2"
              onClick={() => {
                dropPendingChallenge()
                useSignInStore.getState().clear()
              }}
              className="underline"
            >
              Use another account
            </Link>
          </p>
        </GlassLayout>
      )}
    </div>
  )
}
