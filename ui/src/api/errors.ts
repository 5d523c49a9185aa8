import { isAxiosError } from 'axios'

// A failure in a form fit for the console: HTTP errors carry their request, whose headers
// hold the user's token, so only their outline is kept.
export function loggableError(err: unknown): unknown {
  if (isAxiosError(err)) {
    return { name: err.name, message: err.message, code: err.code, status: err.response?.status, url: err.config?.url }
  }
  return err
}
