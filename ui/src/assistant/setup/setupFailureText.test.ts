import { AxiosError, AxiosHeaders } from 'axios'
import { describe, expect, it } from 'vitest'
import { setupFailureText } from './setupFailureText'

const answered = (status: number, data: unknown) =>
  new AxiosError('failed', 'ERR_BAD_RESPONSE', undefined, undefined, {
    status,
    data,
    statusText: '',
    headers: {},
    config: { headers: new AxiosHeaders() },
  })

describe('setupFailureText', () => {
  it.each([
    ['a refused document shows its reason', answered(422, { error: 'cv.pdf could not be read as a PDF file.' }), 'cv.pdf could not be read as a PDF file.'],
    ['a 422 without a reason', answered(422, {}), 'The session could not be started. Press Continue to try again.'],
    ['a server fault does not show its text', answered(500, { error: 'stack trace' }), 'The session could not be started. Press Continue to try again.'],
    ['no answer at all', new AxiosError('Network Error', 'ERR_NETWORK'), expect.stringContaining('could not be reached')],
    ['a failure of our own', new Error('no session id'), 'The session could not be started. Press Continue to try again.'],
  ])('%s', (_name, err, text) => {
    expect(setupFailureText(err)).toEqual(text)
  })
})
