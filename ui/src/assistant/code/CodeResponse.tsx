import { Code2, Play, Terminal } from 'lucide-react'
import Select from 'react-select'
import { cn } from '../../lib/cn'
import { AnimatedToggle } from '../../components/AnimatedToggle'
import { useCodeTabStore, type CodeTab } from './codeTab.store'
import { extractCodeBlock } from './extractCodeBlock'
import type { CodeItem, JudgeLanguage, RunResult } from './judge0.types'
import { runFailureText, useJudge0 } from './useJudge0'

export interface CodeResponseProps {
  lang: JudgeLanguage | undefined
  code: CodeItem | undefined
  onLangChange(lang: JudgeLanguage): void
  onExecResult(result: RunResult): void
}

const VIEWS = ['editor', 'execution'] as const satisfies readonly [CodeTab, CodeTab]

export function CodeResponse({ lang, code, onLangChange, onExecResult }: CodeResponseProps) {
  const { jLanguages, jLanguagesLoading, executeCode } = useJudge0()
  const tab = useCodeTabStore((s) => s.tab)
  const setTab = useCodeTabStore((s) => s.setTab)
  const busy = executeCode.isPending

  const execute = async () => {
    if (!code?.text || !lang || busy) return
    let result: RunResult
    try {
      result = await executeCode.mutateAsync({ langId: lang.id, code: extractCodeBlock(code.text) })
    } catch (err) {
      // The button is usable again and the output says why the run did not happen.
      result = { stdout: '', failure: runFailureText(err) }
    }
    onExecResult(result)
    setTab('execution')
  }

  return (
    // The select gets the room a service's language name needs ("JavaScript (Node.js 18.15.0)").
    <div className="grid grid-cols-[minmax(0,4fr)_minmax(0,4fr)_minmax(0,2fr)] items-center gap-2">
      <Select<JudgeLanguage>
        aria-label="Run language"
        options={jLanguages}
        getOptionLabel={(l) => l.name}
        getOptionValue={(l) => String(l.id)}
        value={lang ?? null}
        onChange={(l) => l && onLangChange(l)}
        isLoading={jLanguagesLoading}
        menuPlacement="top"
        classNames={{
          control: () => '!rounded-md !border-0 !bg-white/20 !shadow-none',
          singleValue: () => '!text-white',
          input: () => '!text-white',
          placeholder: () => '!text-white/50',
          menu: () => '!bg-slate-800 !text-white',
          option: (s) => cn('!text-white', s.isFocused ? '!bg-purple-600/60' : '!bg-transparent'),
        }}
      />
      <div>
        <AnimatedToggle<CodeTab>
          values={VIEWS}
          value={tab}
          onChange={setTab}
          renderLeft={
            <span className="flex items-center gap-2 text-sm text-white">
              <Code2 className="size-4" aria-hidden /> Editor
            </span>
          }
          renderRight={
            <span className="flex items-center gap-2 text-sm text-white">
              <Terminal className="size-4" aria-hidden /> Execution
            </span>
          }
        />
      </div>
      <button
        type="button"
        disabled={busy}
        onClick={() => void execute()}
        className="flex items-center justify-center gap-2 rounded-lg bg-purple-600 px-4 py-2 text-sm font-medium text-white transition hover:bg-purple-500 disabled:opacity-50"
      >
        <Play className="size-4" aria-hidden />
        Execute
      </button>
    </div>
  )
}
