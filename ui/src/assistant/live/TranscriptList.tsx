import { memo } from 'react'
import { TranscriptMessage } from '../messages/TranscriptMessage'
import { EmptyMessages } from './EmptyMessages'
import type { TranscriptEntry, TranscriptionEvent } from './transcription.types'
import { useFollowEnd } from './useFollowEnd'

interface Props {
  history: TranscriptEntry[]
  latest: TranscriptionEvent | undefined
}

// An entry never changes once shown, so its bubble renders once however long the list grows.
const Entry = memo(function Entry({ entry }: { entry: TranscriptEntry }) {
  return <TranscriptMessage text={entry.text} timestamp={entry.timestamp} caption={entry.caption} />
})

// Entries are shown in runs of this many; a run whose entries are unchanged is skipped
// whole, so appending to a long transcript reconciles only the last run.
const RUN = 100

interface RunProps {
  entries: TranscriptEntry[]
  keys: string[]
}

// The transcript only grows, so a run is unchanged when it holds the same entries.
const sameRun = (a: RunProps, b: RunProps) => a.entries.length === b.entries.length && a.entries.every((e, i) => e === b.entries[i])

const Run = memo(function Run({ entries, keys }: RunProps) {
  return (
    <>
      {entries.map((entry, i) => (
        <Entry key={keys[i]} entry={entry} />
      ))}
    </>
  )
}, sameRun)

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
  const { listRef, endRef, onScroll } = useFollowEnd(latest)
  const live = liveText(latest)
  const keys = keysOf(history)
  return (
    <div ref={listRef} onScroll={onScroll} data-testid="transcript-list" className="flex max-h-[600px] flex-col gap-3 overflow-y-auto pr-1">
      {history.length === 0 && !live ? (
        <EmptyMessages />
      ) : (
        <>
          {Array.from({ length: Math.ceil(history.length / RUN) }, (_, r) => (
            <Run key={r} entries={history.slice(r * RUN, (r + 1) * RUN)} keys={keys.slice(r * RUN, (r + 1) * RUN)} />
          ))}
          {live && <TranscriptMessage text={live.text} timestamp={live.timestamp} />}
        </>
      )}
      <div ref={endRef} aria-hidden />
    </div>
  )
})
