import { useEffect, useState } from 'react'
import { useIntervieweeStore } from '../interviewee.store'
import { CodeEditor } from './CodeEditor'
import { CodeNavigator } from './CodeNavigator'
import { CodeResponse } from './CodeResponse'
import { useCodeTabStore } from './codeTab.store'
import { ExecutionOutput } from './ExecutionOutput'
import { extractCodeBlock } from './extractCodeBlock'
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

  useEffect(() => {
    if (!codingLanguage || jLanguages.length === 0) return
    const picked = matchJudgeLanguage(jLanguages, codingLanguage)
    if (picked) setLang(picked)
  }, [jLanguages, codingLanguage])

  // A copy: edits and runs stay with the panel, moving away and back shows the service's text.
  const select = (index: number) => setCurrent(codes[index] ? { ...codes[index] } : undefined)

  const code = current?.text ? extractCodeBlock(current.text) : ''

  const copy = () => {
    if (current) void navigator.clipboard.writeText(code)
  }

  const download = () => {
    if (!current) return
    const url = URL.createObjectURL(new Blob([code], { type: 'text/plain' }))
    const a = document.createElement('a')
    a.href = url
    a.download = `generated_code_${current.id}.txt`
    document.body.append(a)
    a.click()
    a.remove()
    setTimeout(() => URL.revokeObjectURL(url), 0)
  }

  const edit = (text: string) =>
    setCurrent((c) => (c ? { ...c, type: 'coding_ai_response', text } : { id: 0, type: 'coding_ai_response', text, timestamp: new Date() }))

  const ran = (execResult: RunResult) =>
    setCurrent((c) => (c ? { ...c, execResult } : { id: 0, type: 'coding_ai_response', text: '', timestamp: new Date(), execResult }))

  return (
    <div className="flex h-full min-h-0 flex-col gap-3">
      <CodeNavigator code={current} length={codes.length} copy={copy} download={download} onIndexChange={select} />
      {/* The editor takes its height from this box: a definite one, whatever sizes the tab. */}
      <div className="relative min-h-80 flex-1">
        <div className="absolute inset-0 overflow-hidden rounded-xl">
          {tab === 'editor' ? (
            <CodeEditor content={code || '// No code yet'} onChange={edit} />
          ) : (
            <ExecutionOutput result={current?.execResult} />
          )}
        </div>
      </div>
      <CodeResponse lang={lang} code={current} onLangChange={setLang} onExecResult={ran} />
    </div>
  )
}
