import { memo } from 'react'
import { AiMessage } from '../messages/AiMessage'
import { EmptyMessages } from './EmptyMessages'
import { useFollowEnd } from './useFollowEnd'

export interface AnswerItem {
  id: number
  content: string
  timestamp?: string | number | Date
}

interface Props {
  messages: AnswerItem[]
  latest: string | undefined
}

const Answer = memo(function Answer({ content, timestamp }: { content: string; timestamp: AnswerItem['timestamp'] }) {
  return <AiMessage text={content} date={timestamp} />
})

// Final answers, then the one being streamed.
// Memoised: a page re-rendering for something else (a streamed chunk, a typed letter) leaves
// a long list alone.
export const AiMessageList = memo(function AiMessageList({ messages, latest }: Props) {
  const { listRef, endRef, onScroll } = useFollowEnd(latest)
  return (
    <div ref={listRef} onScroll={onScroll} data-testid="ai-message-list" className="flex max-h-[600px] flex-col gap-3 overflow-y-auto pr-1">
      {messages.length === 0 && !latest ? (
        <EmptyMessages />
      ) : (
        <>
          {messages.map((m) => (
            <Answer key={m.id} content={m.content} timestamp={m.timestamp} />
          ))}
          {latest && <AiMessage text={latest} />}
        </>
      )}
      <div ref={endRef} aria-hidden />
    </div>
  )
})
