import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { AiMessage } from '../../src/assistant/messages/AiMessage'
import { OneShotMarkdown } from '../../src/assistant/messages/MarkdownContent'
import { buildAnswer, chunks } from './answer'
import '../../src/index.css'

// The same bubble, with the whole text parsed and highlighted again for every chunk.
function NaiveAiMessage({ text }: { text: string }) {
  return (
    <div className="flex w-full items-start gap-3">
      <div className="size-10 shrink-0 rounded-full bg-linear-to-br from-purple-500 to-pink-500" />
      <div className="w-full rounded-2xl bg-purple-500/20 px-4 py-3 text-sm">
        <div className="kv-markdown">
          <OneShotMarkdown content={text} />
        </div>
      </div>
    </div>
  )
}

// Feeds the answer chunk by chunk; each step is one synchronous render and commit.
function run(mode: 'incremental' | 'naive'): number[] {
  const container = document.getElementById('root') as HTMLElement
  const root = createRoot(container)
  const steps = chunks(buildAnswer())
  const times: number[] = []
  steps.forEach((text, i) => {
    performance.mark(`${mode}-${i}-start`)
    flushSync(() => root.render(mode === 'naive' ? <NaiveAiMessage text={text} /> : <AiMessage text={text} />))
    performance.mark(`${mode}-${i}-end`)
    times.push(performance.measure(`${mode}-${i}`, `${mode}-${i}-start`, `${mode}-${i}-end`).duration)
  })
  const html = container.innerHTML.length
  root.unmount()
  console.log(`${mode}: ${html} characters of markup`)
  return times
}

Object.assign(window, { runBench: run, answerLength: () => buildAnswer().length })
