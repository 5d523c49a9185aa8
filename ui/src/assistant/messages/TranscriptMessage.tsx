import { AudioLines, Image, Keyboard } from 'lucide-react'
import type dayjs from 'dayjs'
import { formatDateTime } from '../../lib/dates'
import { ChatBubble } from './ChatBubble'
import { MarkdownContent } from './MarkdownContent'

// Where a question came from: heard from the speaker, typed by the user, or read off a screenshot.
export type QuestionSource = 'heard' | 'typed' | 'screen'

const MARKS = {
  heard: { Icon: AudioLines, word: 'Heard' },
  typed: { Icon: Keyboard, word: 'Typed' },
  screen: { Icon: Image, word: 'Screenshot' },
} as const

interface Props {
  text: string
  // Milliseconds since the epoch in this system; the current time when missing.
  timestamp?: dayjs.ConfigType
  caption?: string
  source?: QuestionSource
}

// What was heard or asked, on the start side, marked with where it came from.
export function TranscriptMessage({ text, timestamp, caption, source = 'heard' }: Props) {
  const { Icon, word } = MARKS[source]
  return (
    <ChatBubble icon={<Icon className="size-5" />} side="start" label="Transcript" mark={word} time={formatDateTime(timestamp ?? undefined)}>
      {caption !== undefined && caption !== '' && (
        <div data-testid="transcript-caption" className="mb-2 rounded-lg bg-purple-900/60 px-3 py-1 text-center capitalize">
          <MarkdownContent content={caption} />
        </div>
      )}
      <MarkdownContent content={text} />
    </ChatBubble>
  )
}
