import { useEffect, useState } from 'react'
import { useNavigate } from '@tanstack/react-router'
import { macos } from '../../bridge/macos'
import { Welcome } from './Welcome'

// The welcome page with a check for the loopback audio driver.
export function MacPage() {
  const navigate = useNavigate()
  const [installed, setInstalled] = useState(false)
  const [busy, setBusy] = useState(false)
  const [failed, setFailed] = useState(false)

  useEffect(() => {
    let live = true
    void macos.isBlackholeInstalled().then((yes) => {
      if (!live || yes !== true) return
      setInstalled(true)
      void navigate({ to: '/auth/step1' })
    })
    return () => {
      live = false
    }
  }, [navigate])

  const press = async () => {
    if (installed) {
      await navigate({ to: '/auth/step2' })
      return
    }
    setBusy(true)
    setFailed(false)
    try {
      await macos.installBlackhole()
      const yes = await macos.isBlackholeInstalled()
      console.log('blackhole installed', yes)
      if (yes === true) {
        setInstalled(true)
        await navigate({ to: '/auth/step2' })
      } else {
        setFailed(true)
      }
    } finally {
      setBusy(false)
    }
  }

  return (
    <Welcome
      label={installed ? 'Get Started' : 'Install Blackhole'}
      onPress={() => void press()}
      busy={busy}
      notice={failed ? 'The audio driver is still missing. Install it, then press the button again.' : undefined}
    />
  )
}
