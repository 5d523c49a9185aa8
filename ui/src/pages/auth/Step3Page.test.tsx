import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ReactNode } from 'react'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { codeSourceText, Step3Page } from './Step3Page'
import { useSignInStore } from './signIn.store'

const h = vi.hoisted(() => ({ login: vi.fn(), verify: vi.fn() }))
vi.mock('@tanstack/react-router', () => ({
  Link: ({ children, onClick }: { children: ReactNode; onClick?: () => void }) => <a onClick={onClick}>{children}</a>,
}))
vi.mock('../../api/useCognitoAuth', () => ({
  useCognitoAuth: () => ({ login: h.login, verifyOTP: h.verify, loading: false, error: undefined, mfaRequired: true }),
}))

beforeEach(() => {
  // The code input looks for password-manager badges; jsdom has no layout to ask.
  document.elementFromPoint ??= () => null
  h.login.mockReset()
  h.verify.mockReset()
  useSignInStore.getState().hold('ada@example.com', 'Secret-1')
})

describe('verification code page', () => {
  it.each([
    ['SOFTWARE_TOKEN_MFA', 'authenticator app'],
    ['SMS_MFA', 'to your phone'],
    [undefined, "We've sent a 6-digit verification code to your email address."],
  ])('%s tells where the code comes from', (name, text) => {
    expect(codeSourceText(name)).toContain(text)
  })

  it('Resend empties the boxes without calling the empty code wrong', async () => {
    h.login.mockResolvedValue({ kind: 'secondFactor', challengeName: 'SMS_MFA', parameters: {} })
    const user = userEvent.setup()
    render(<Step3Page />)
    await user.type(screen.getByLabelText('Verification code'), '123')
    expect(await screen.findByText('Code must be 6 digits long')).toBeTruthy()
    await user.click(screen.getByRole('button', { name: 'Resend' }))
    expect(await screen.findByText('A new code has been requested.')).toBeTruthy()
    await waitFor(() => expect(screen.queryByText('Code must be 6 digits long')).toBeNull())
    expect(screen.getByText(codeSourceText('SMS_MFA'))).toBeTruthy()
  })

  it('a wrong code is answered with a fresh challenge, so the next code can finish', async () => {
    h.verify.mockRejectedValueOnce(Object.assign(new Error('Invalid code received for user'), { code: 'CodeMismatchException' }))
    h.login.mockResolvedValue({ kind: 'secondFactor', challengeName: 'SOFTWARE_TOKEN_MFA', parameters: {} })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const user = userEvent.setup()
    render(<Step3Page />)
    await user.type(screen.getByLabelText('Verification code'), '111111')
    await user.click(screen.getByRole('button', { name: 'Verify Code' }))
    expect((await screen.findByTestId('sign-in-failure')).textContent).toContain('Invalid code received for user')
    expect(h.login).toHaveBeenCalledWith('ada@example.com', 'Secret-1')
    expect(screen.queryByText('Code must be 6 digits long')).toBeNull()
    // An authenticator app makes its own codes: nothing to resend.
    expect(screen.queryByRole('button', { name: 'Resend' })).toBeNull()
  })
})
