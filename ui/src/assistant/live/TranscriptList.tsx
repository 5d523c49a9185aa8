import { memo, useMemo } from 'react'
import { TranscriptMessage } from '../messages/TranscriptMessage'
import { ChatList } from './ChatList'
import type { TranscriptEntry, TranscriptionEvent } from './transcription.types'

interface Props {
  history: TranscriptEntry[]
  latest: TranscriptionEvent | undefined
}

// An entry never changes once shown, so its bubble renders once however long the list grows.
const Entry = memo(function Entry({ entry }: { entry: TranscriptEntry }) {
  const source = entry.typed ? 'typed' : entry.caption !== undefined ? 'screen' : 'heard'
  return <TranscriptMessage text={entry.text} timestamp={entry.timestamp} caption={entry.caption} source={source} />
})

const renderEntry = (entry: TranscriptEntry) => <Entry entry={entry} />

// The speech service's id names a recognition turn, which can hold several finals: the
// occurrence keeps keys unique and still stable as entries are appended.
function keysOf(history: TranscriptEntry[]): string[] {
  const seen = new Map<string, number>()
  return history.map((e) => {
    const n = seen.get(e.uuid) ?? 0
    seen.set(e.uuid, n + 1)
    return n === 0 ? e.uuid : `${e.uuid}#${n}`
  })
}

function liveText(latest: TranscriptionEvent | undefined): { text: string; timestamp?: number } | undefined {
  if (!latest || !('text' in latest.data) || !latest.data.text) return undefined
  return { text: latest.data.text, timestamp: 'timestamp' in latest.data ? latest.data.timestamp : undefined }
}

// Memoised: a page re-rendering for something else (a streamed chunk, a typed letter) leaves
// a long list alone.
export const TranscriptList = memo(function TranscriptList({ history, latest }: Props) {
  const live = liveText(latest)
  const keys = useMemo(() => keysOf(history), [history])
  return (
    <ChatList
      testId="transcript-list"
      items={history}
      keys={keys}
      estimatePx={64}
      render={renderEntry}
      tail={live ? <TranscriptMessage text={live.text} timestamp={live.timestamp} /> : null}
    />
  )
})
