import { useEffect, useRef, useState } from 'react'
import { useMutation } from '@tanstack/react-query'
import { invoke } from '../../bridge/invoke'
import { pngObjectUrl } from './pngObjectUrl'
import type { Screenshot, ShotItem } from './screenshot.types'

// Screenshots of the main display for this page, newest first. The mutation yields the shot
// (its base64 data, to be sent on) or nothing when the capture failed.
export function useScreenshot() {
  const [shotHistory, setShotHistory] = useState<ShotItem[]>([])
  const urls = useRef<string[]>([])
  const nextId = useRef(0)

  // The pictures belong to the page.
  useEffect(
    () => () => {
      for (const url of urls.current) URL.revokeObjectURL(url)
      urls.current = []
    },
    [],
  )

  const takeScreenShot = useMutation({
    mutationFn: async (): Promise<Screenshot | null> => {
      let shot: Screenshot
      try {
        shot = await invoke<Screenshot>('screenshot_all')
      } catch (err) {
        console.error('Failed to take screenshot:', err)
        return null
      }
      try {
        const url = pngObjectUrl(shot.data)
        urls.current.push(url)
        nextId.current += 1
        const item = { id: nextId.current, url, timestamp: shot.timestamp }
        setShotHistory((h) => [item, ...h])
      } catch (err) {
        console.error('Failed to read screenshot:', err)
        return null
      }
      return shot
    },
  })

  return { takeScreenShot, shotHistory }
}
