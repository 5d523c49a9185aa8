// The first fenced block: three backticks, an optional language word, a line break, then the
// shortest run up to the next three backticks.
const FENCED = /```([\w+-]*)\r?\n([\s\S]*?)```/

/** The body of the first fenced code block of an answer, else the whole answer; trimmed either way. */
export function extractCodeBlock(text: string): string {
  const m = FENCED.exec(text)
  return (m?.[2] ?? text).trim()
}

/** The language word of that block ("python" for ```python), when it names one. */
export function codeBlockLanguage(text: string): string | undefined {
  return FENCED.exec(text)?.[1] || undefined
}
