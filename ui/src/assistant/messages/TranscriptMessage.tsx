import { AudioLines } from 'lucide-react'
import type dayjs from 'dayjs'
import { ChatBubble } from './ChatBubble'
import { formatDateTime } from '../../lib/dates'
import { MarkdownContent } from './MarkdownContent'

interface Props {
  text: string
  // Milliseconds since the epoch in this system; the current time when missing.
  timestamp?: dayjs.ConfigType
  caption?: string
}

// What was heard or asked, on the start side.
export function TranscriptMessage({ text, timestamp, caption }: Props) {
  return (
    <ChatBubble icon={<AudioLines className="size-5" />} side="start" label="Transcript" time={formatDateTime(timestamp ?? undefined)}>
      {caption !== undefined && caption !== '' && (
        <div data-testid="transcript-caption" className="mb-2 rounded-lg bg-purple-900/60 px-3 py-1 text-center capitalize">
          <MarkdownContent content={caption} />
        </div>
      )}
      <MarkdownContent content={text} />
    </ChatBubble>
  )
}
