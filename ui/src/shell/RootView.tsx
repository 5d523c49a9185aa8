import { useEffect } from 'react'
import { Outlet } from '@tanstack/react-router'
import { useSettingsStore } from '../bridge/settings.store'
import { useSessionStore } from '../bridge/session.store'
import { AppFrame } from './AppFrame'

let started = false

// Reads the window's settings and session once per page load (not awaited).
function startStores(): void {
  if (started) return
  started = true
  void useSettingsStore.getState().init()
  void useSessionStore.getState().init()
}

export function RootView() {
  useEffect(startStores, [])
  return (
    <AppFrame>
      <Outlet />
    </AppFrame>
  )
}
