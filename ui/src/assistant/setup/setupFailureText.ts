import { isAxiosError } from 'axios'

// What the setup page says when the service would not start a session. A refused document comes
// back as 422 with a reason written for the user; anything else gets a what-to-do line.
export function setupFailureText(err: unknown): string {
  if (isAxiosError(err)) {
    const reason = (err.response?.data as { error?: unknown } | undefined)?.error
    if (err.response?.status === 422 && typeof reason === 'string' && reason.trim() !== '') return reason
    if (!err.response) return 'The service could not be reached. Check your connection and that the services are running, then press Continue again.'
  }
  return 'The session could not be started. Press Continue to try again.'
}
