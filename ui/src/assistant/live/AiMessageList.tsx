import { memo, useMemo } from 'react'
import { AiMessage } from '../messages/AiMessage'
import { ChatList } from './ChatList'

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

const renderAnswer = (m: AnswerItem) => <Answer content={m.content} timestamp={m.timestamp} />

// Final answers, then the one being streamed.
// Memoised: a page re-rendering for something else (a typed letter) leaves a long list alone.
export const AiMessageList = memo(function AiMessageList({ messages, latest }: Props) {
  const keys = useMemo(() => messages.map((m) => m.id), [messages])
  return (
    <ChatList
      testId="ai-message-list"
      items={messages}
      keys={keys}
      estimatePx={160}
      render={renderAnswer}
      tail={latest ? <AiMessage text={latest} /> : null}
    />
  )
})
