// The first fenced block: three backticks, an optional language word, a line break, then the
// shortest run up to the next three backticks.
const FENCED = /```[\w+-]*\r?\n([\s\S]*?)```/

/** The body of the first fenced code block of an answer, else the whole answer; trimmed either way. */
export function extractCodeBlock(text: string): string {
  const m = FENCED.exec(text)
  return (m?.[1] ?? text).trim()
}
