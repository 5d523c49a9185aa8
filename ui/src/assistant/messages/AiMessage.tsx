import { Sparkles } from 'lucide-react'
import type dayjs from 'dayjs'
import { ChatBubble } from './ChatBubble'
import { formatDateTime } from '../../lib/dates'
import { MarkdownContent } from './MarkdownContent'

interface Props {
  text: string
  // Shown under the bubble only when given; the answer still streaming has none.
  date?: dayjs.ConfigType
  direction?: 'start' | 'end'
}

// One answer of the assistant.
export function AiMessage({ text, date, direction = 'start' }: Props) {
  const hasDate = date !== undefined && date !== null && date !== ''
  return (
    <ChatBubble icon={<Sparkles className="size-5" />} side={direction} label="Answer" time={hasDate ? formatDateTime(date) : undefined}>
      <MarkdownContent content={text} />
    </ChatBubble>
  )
}
