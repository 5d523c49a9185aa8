import { memo } from 'react'
import dayjs from 'dayjs'
import type { ShotItem } from './screenshot.types'

const Card = memo(function Card({ url, timestamp }: { url: string; timestamp: number }) {
  return (
    <figure className="overflow-hidden rounded-lg bg-white/10">
      <img src={url} alt="Screenshot" className="aspect-video w-full bg-black/40 object-contain" />
      <figcaption className="px-2 py-1 text-xs text-white/70">{dayjs(timestamp).format('YYYY-MM-DD HH:mm')}</figcaption>
    </figure>
  )
})

export function ScreenshotGrid({ shots }: { shots: ShotItem[] }) {
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(13rem,1fr))] gap-3">
      {shots.map((s) => (
        <Card key={s.id} url={s.url} timestamp={s.timestamp} />
      ))}
    </div>
  )
}
