import axios from 'axios'
import { useMutation, useQuery } from '@tanstack/react-query'
import { config } from '../../lib/config'
import { decodeBase64, encodeBase64 } from './base64'
import type { JudgeLanguage, RunResult } from './judge0.types'

// A client of its own: the gateway takes its key in headers and must never see the user's token.
export const judge0Client = axios.create({
  baseURL: config.codeExecution.url,
  headers: {
    'Content-Type': 'application/json',
    'x-rapidapi-key': config.codeExecution.key,
    'x-rapidapi-host': config.codeExecution.host,
  },
})

const decodeOrKeep = (v: unknown) => (typeof v === 'string' ? decodeBase64(v) : v)

export function decodeRun(raw: Record<string, unknown>): RunResult {
  return {
    ...raw,
    stdout: typeof raw.stdout === 'string' ? decodeBase64(raw.stdout) : '',
    stderr: decodeOrKeep(raw.stderr) as string | null | undefined,
    source_code: decodeOrKeep(raw.source_code) as string | null | undefined,
    stdin: decodeOrKeep(raw.stdin) as string | null | undefined,
    compile_output: decodeOrKeep(raw.compile_output) as string | null | undefined,
    message: decodeOrKeep(raw.message),
  }
}

/** What a failed run shows: the HTTP status and the service's own word, or the network error. */
export function runFailureText(err: unknown): string {
  if (axios.isAxiosError(err)) {
    const body = err.response?.data as { message?: unknown; error?: unknown } | string | undefined
    const said =
      typeof body === 'string' ? body : typeof body?.message === 'string' ? body.message : typeof body?.error === 'string' ? body.error : body ? JSON.stringify(body) : ''
    if (err.response) return `HTTP ${err.response.status}${said ? `: ${said}` : ''}`
    return err.message || 'Network Error'
  }
  return err instanceof Error ? err.message : String(err)
}

export function useJudge0() {
  const languages = useQuery({
    queryKey: ['judge0-languages'],
    queryFn: async () => {
      const res = await judge0Client.get<JudgeLanguage[] | '' | null>('/languages')
      return Array.isArray(res.data) ? res.data : []
    },
    staleTime: Infinity,
  })
  const executeCode = useMutation({
    mutationFn: async ({ langId, code }: { langId: number; code: string }): Promise<RunResult> => {
      const res = await judge0Client.post<Record<string, unknown>>(
        '/submissions',
        { language_id: langId, source_code: encodeBase64(code), stdin: '' },
        { params: { base64_encoded: 'true', wait: 'true', fields: '*' } },
      )
      return decodeRun(res.data)
    },
  })
  return {
    jLanguages: languages.data ?? [],
    jLanguagesErrors: languages.error,
    jLanguagesLoading: languages.isLoading,
    executeCode,
  }
}
