import { useEffect, useState } from 'react'
import { Code2 } from 'lucide-react'
import { codeFileName, editorLanguage } from '../interviewee/codingLanguages'
import { useIntervieweeStore } from '../interviewee.store'
import { CodeEditor } from './CodeEditor'
import { CodeNavigator } from './CodeNavigator'
import { CodeResponse } from './CodeResponse'
import { useCodeTabStore } from './codeTab.store'
import { ExecutionOutput } from './ExecutionOutput'
import { codeBlockLanguage, extractCodeBlock } from './extractCodeBlock'
import type { CodeItem, JudgeLanguage, RunResult } from './judge0.types'
import { matchJudgeLanguage } from './matchJudgeLanguage'
import { useJudge0 } from './useJudge0'

/** The session's code answers: browse, edit, copy, download and run them. */
export function GeneratedCodePanel({ codes }: { codes: readonly CodeItem[] }) {
  const [current, setCurrent] = useState<CodeItem | undefined>()
  const [lang, setLang] = useState<JudgeLanguage | undefined>()
  const tab = useCodeTabStore((s) => s.tab)
  const codingLanguage = useIntervieweeStore((s) => s.interviewee?.primaryCodingLang)
  const { jLanguages } = useJudge0()
  // A short word that Copy or Download did something.
  const [flash, setFlash] = useState<string>()
  useEffect(() => {
    if (!flash) return
    const timer = setTimeout(() => setFlash(undefined), 2500)
    return () => clearTimeout(timer)
  }, [flash])

  useEffect(() => {
    if (!codingLanguage || jLanguages.length === 0) return
    const picked = matchJudgeLanguage(jLanguages, codingLanguage)
    if (picked) setLang(picked)
  }, [jLanguages, codingLanguage])

  // A copy: edits and runs stay with the panel, moving away and back shows the service's text.
  const select = (index: number) => setCurrent(codes[index] ? { ...codes[index] } : undefined)

  const code = current?.text ? extractCodeBlock(current.text) : ''
  // The answer's own word for its code first ("```python"), else the interview's language.
  const language = (current?.text && codeBlockLanguage(current.text)) || editorLanguage(codingLanguage)

  const copy = () => {
    if (!current) return
    navigator.clipboard.writeText(code).then(
      () => setFlash('Copied'),
      () => setFlash('Could not copy'),
    )
  }

  const download = () => {
    if (!current) return
    const name = codeFileName(current.id, codingLanguage)
    const url = URL.createObjectURL(new Blob([code], { type: 'text/plain' }))
    const a = document.createElement('a')
    a.href = url
    a.download = name
    document.body.append(a)
    a.click()
    a.remove()
    setTimeout(() => URL.revokeObjectURL(url), 0)
    setFlash(`Saving ${name} to Downloads`)
  }

  const edit = (text: string) =>
    setCurrent((c) => (c ? { ...c, type: 'coding_ai_response', text } : { id: 0, type: 'coding_ai_response', text, timestamp: new Date() }))

  const ran = (execResult: RunResult) =>
    setCurrent((c) => (c ? { ...c, execResult } : { id: 0, type: 'coding_ai_response', text: '', timestamp: new Date(), execResult }))

  // Nothing to browse, edit or run yet: one calm word instead of idle controls.
  if (codes.length === 0 && !current) {
    return (
      <div data-testid="code-empty" className="flex h-full min-h-80 flex-col items-center justify-center gap-3 text-center text-white/70">
        <Code2 className="size-10 text-purple-300/70" aria-hidden />
        <p className="font-medium text-white">No code yet</p>
        <p className="max-w-sm text-sm">When an answer holds code, it shows here to copy, download or run.</p>
      </div>
    )
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-3">
      <CodeNavigator code={current} length={codes.length} copy={copy} download={download} onIndexChange={select} />
      {/* The editor takes its height from this box: a definite one, whatever sizes the tab. */}
      <div className="relative min-h-80 flex-1">
        {flash && (
          <span role="status" className="absolute top-2 right-4 z-10 rounded-md bg-black/70 px-2 py-1 text-xs text-green-300">
            {flash}
          </span>
        )}
        <div className="absolute inset-0 overflow-hidden rounded-xl">
          {tab === 'editor' ? (
            <CodeEditor language={language} content={code || '// No code yet'} onChange={edit} />
          ) : (
            <ExecutionOutput result={current?.execResult} />
          )}
        </div>
      </div>
      <CodeResponse lang={lang} code={current} onLangChange={setLang} onExecResult={ran} />
    </div>
  )
}
