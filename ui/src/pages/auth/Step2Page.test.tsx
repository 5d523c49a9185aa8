import { beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { Step2Page } from './Step2Page'

const h = vi.hoisted(() => ({
  navigate: vi.fn(),
  check: vi.fn(),
  login: vi.fn(),
  complete: vi.fn(),
}))
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => h.navigate }))
vi.mock('../../api/useAppClient', () => ({ useAuthApi: () => ({ checkEmailIfExist: { mutateAsync: h.check } }) }))
vi.mock('../../api/useCognitoAuth', () => ({
  useCognitoAuth: () => ({ login: h.login, loading: false, error: undefined, mfaRequired: false }),
}))
vi.mock('./completeSignIn', () => ({ completeSignIn: h.complete }))

beforeEach(() => {
  for (const f of Object.values(h)) f.mockReset()
  h.check.mockResolvedValue({ error: false, result: true, message: 'User exists' })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const email = () => screen.getByLabelText('Email')
const password = () => screen.getByLabelText('Password')
const submitButton = () => screen.getByRole('button', { name: 'Submit' })

// Typing through user-event is slow on a busy machine; the pauses under test are real time.
describe('sign-in form', { timeout: 30_000 }, () => {
  it.each([
    ['a malformed e-mail', 'ada@', 'Secret-1', 'Invalid input'],
    ['a short password', 'ada@example.com', '12345', 'Password must be at least 6 characters long'],
  ])('%s shows its message once the field is left', async (_n, mail, pass, message) => {
    const user = userEvent.setup()
    render(<Step2Page />)
    await user.type(email(), mail)
    await user.type(password(), pass)
    await user.tab()
    expect(await screen.findByText(message)).toBeTruthy()
    expect((submitButton() as HTMLButtonElement).disabled).toBe(true)
  })

  it('asks the backend only after the field is left and the pause has passed, and shows its message', async () => {
    h.check.mockResolvedValue({ error: false, result: false, message: 'No account found with this email.' })
    const user = userEvent.setup()
    render(<Step2Page />)
    await user.type(email(), 'nobody@example.com')
    await new Promise((r) => setTimeout(r, 900))
    expect(h.check).not.toHaveBeenCalled() // typing alone does not check before a first attempt
    const left = Date.now()
    await user.click(password())
    expect((submitButton() as HTMLButtonElement).disabled).toBe(true)
    await waitFor(() => expect(h.check).toHaveBeenCalledTimes(1), { timeout: 10_000 })
    expect(Date.now() - left).toBeGreaterThanOrEqual(795)
    expect(h.check).toHaveBeenCalledWith('nobody@example.com')
    expect(await screen.findByText('No account found with this email.')).toBeTruthy()
  })

  it('a Submit during the pause before the e-mail check is still decided by the check', async () => {
    h.login.mockResolvedValue({ kind: 'tokens' })
    const user = userEvent.setup()
    const { unmount } = render(<Step2Page />)
    await user.type(email(), 'ada@example.com')
    await user.type(password(), 'Secret-1') // leaving the e-mail field starts the pause
    await user.click(submitButton())
    await waitFor(() => expect(h.login).toHaveBeenCalledWith('ada@example.com', 'Secret-1'), { timeout: 10_000 })
    unmount()

    // An unknown account found by the submit's own check is not signed in with.
    h.login.mockClear()
    h.check.mockResolvedValue({ error: false, result: false, message: 'No account found with this email.' })
    render(<Step2Page />)
    await user.type(email(), 'nobody@example.com')
    await user.type(password(), 'Secret-1{Enter}')
    expect(await screen.findByText('No account found with this email.')).toBeTruthy()
    expect(h.login).not.toHaveBeenCalled()
  })

  it('a new attempt takes the last failure away at once', async () => {
    h.login.mockRejectedValueOnce(Object.assign(new Error('Incorrect username or password.'), { code: 'NotAuthorizedException' }))
    h.login.mockReturnValueOnce(new Promise(() => {}))
    const user = userEvent.setup()
    render(<Step2Page />)
    await user.type(email(), 'ada@example.com')
    await user.type(password(), 'Secret-1{Enter}')
    expect((await screen.findByTestId('sign-in-failure')).textContent).toContain('Incorrect username or password.')
    await user.type(password(), '{Enter}')
    expect(screen.queryByTestId('sign-in-failure')).toBeNull()
  })
})
