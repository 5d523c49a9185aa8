import type { SessionMessage } from '../../assistant/history/history.types'
import { AiMessage } from '../../assistant/messages/AiMessage'
import { TranscriptMessage } from '../../assistant/messages/TranscriptMessage'

const heard = new Set(['Interviewer', 'Others'])

function StoredMessage({ message }: { message: SessionMessage }) {
  if (message.sender === 'file' && message.metadata) return null
  if (heard.has(message.sender)) return <TranscriptMessage text={message.content} timestamp={message.timestamp} />
  if (message.sender === 'Vision-Image-Analysis') return <TranscriptMessage text={message.content} timestamp={message.timestamp} source="screen" />
  if (message.sender === 'usecase') {
    return (
      <section aria-label="Use Case" className="flex max-h-96 flex-col items-center gap-2 overflow-y-auto rounded-xl bg-purple-500/20 p-4">
        <h2 className="text-xl font-bold text-purple-300">Use Case</h2>
        <div className="max-w-[66%] text-center break-words whitespace-pre-wrap text-slate-100">{message.content}</div>
      </section>
    )
  }
  return <AiMessage text={message.content} date={message.timestamp} direction="end" />
}

// A stored conversation in order: what was heard as transcript bubbles, answers on the right.
export function SessionDetailsChat({ messages }: { messages: SessionMessage[] }) {
  return (
    <div data-testid="session-chat" className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
      {messages.map((m, i) => (
        <StoredMessage key={i} message={m} />
      ))}
    </div>
  )
}

