export interface JudgeLanguage {
  id: number
  name: string
}

/** A finished submission with its text fields decoded; the service's other fields as sent. */
export interface RunResult {
  stdout: string
  stderr?: string | null
  source_code?: string | null
  stdin?: string | null
  compile_output?: string | null
  status?: { id: number; description: string }
  /** Set by the panel when the run itself failed: the HTTP status and the service's word, or the network error. */
  failure?: string
  [field: string]: unknown
}

/** A code answer as the session collects it, plus the panel's last run of it. */
export interface CodeItem {
  id: number
  type: 'coding_ai_response'
  text: string
  timestamp: Date | string | number
  execResult?: RunResult
}

export const COMPILATION_ERROR = 6
