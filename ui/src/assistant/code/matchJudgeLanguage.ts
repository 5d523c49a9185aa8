import type { JudgeLanguage } from './judge0.types'

/** Among the languages whose name contains the coding language (any case), the one with the highest id; the first of equal ids. */
export function matchJudgeLanguage(languages: readonly JudgeLanguage[], name: string): JudgeLanguage | undefined {
  const wanted = name.toLowerCase()
  let best: JudgeLanguage | undefined
  for (const l of languages) {
    if (!l.name.toLowerCase().includes(wanted)) continue
    if (!best || l.id > best.id) best = l
  }
  return best
}
