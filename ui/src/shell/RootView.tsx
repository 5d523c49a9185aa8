import { useEffect, useRef } from 'react'
import { Outlet } from '@tanstack/react-router'
import { useSettingsStore } from '../bridge/settings.store'
import { useSessionStore } from '../bridge/session.store'
import { AppFrame } from './AppFrame'

export function RootView() {
  // Once per window start, also when development mode runs effects twice.
  const started = useRef(false)
  useEffect(() => {
    if (started.current) return
    started.current = true
    void useSettingsStore.getState().init()
    void useSessionStore.getState().init()
  }, [])
  return (
    <AppFrame>
      <Outlet />
    </AppFrame>
  )
}
