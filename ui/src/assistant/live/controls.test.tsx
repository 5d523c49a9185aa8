import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { SessionControls } from './SessionControls'
import { Tab, TabList, TabPanel, TabPanels, Tabs } from './Tabs'

describe('SessionControls', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const camera = () => screen.getByRole('button', { name: 'Take screenshot' }) as HTMLButtonElement

  it('the camera goes none → loading → done → none after 1500 ms', async () => {
    let finish!: () => void
    const onScreenShot = vi.fn(() => new Promise<void>((r) => (finish = r)))
    render(<SessionControls isSessionStart onScreenShot={onScreenShot} onStartSession={vi.fn()} onStopSession={vi.fn()} />)
    expect(camera().dataset.look).toBe('none')
    fireEvent.click(camera())
    expect(camera().dataset.look).toBe('loading')
    expect(camera().disabled).toBe(true)
    await act(async () => finish())
    expect(camera().dataset.look).toBe('done')
    act(() => vi.advanceTimersByTime(1499))
    expect(camera().dataset.look).toBe('done')
    act(() => vi.advanceTimersByTime(1))
    expect(camera().dataset.look).toBe('none')
    expect(camera().disabled).toBe(false)
    expect(onScreenShot).toHaveBeenCalledTimes(1)
  })

  it('stopped: camera disabled and a Start button; started: Stop', () => {
    const onStart = vi.fn()
    const onStop = vi.fn()
    const { rerender } = render(<SessionControls isSessionStart={false} onScreenShot={vi.fn()} onStartSession={onStart} onStopSession={onStop} />)
    expect(camera().disabled).toBe(true)
    fireEvent.click(screen.getByRole('button', { name: 'Start' }))
    expect(onStart).toHaveBeenCalledTimes(1)
    rerender(<SessionControls isSessionStart onScreenShot={vi.fn()} onStartSession={onStart} onStopSession={onStop} />)
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }))
    expect(onStop).toHaveBeenCalledTimes(1)
    expect(onStart).toHaveBeenCalledTimes(1)
  })
})

describe('Tabs', () => {
  const set = (
    <Tabs defaultTab="ai">
      <TabList>
        <Tab tab="shots">ScreenShots</Tab>
        <Tab tab="ai">AI</Tab>
      </TabList>
      <TabPanels>
        <TabPanel tab="shots">grid</TabPanel>
        <TabPanel tab="ai">answers</TabPanel>
      </TabPanels>
    </Tabs>
  )

  it('opens on its default every time it is shown', () => {
    const { unmount } = render(set)
    expect(screen.getByRole('tabpanel').textContent).toBe('answers')
    fireEvent.click(screen.getByText('ScreenShots'))
    expect(screen.getByRole('tabpanel').textContent).toBe('grid')
    unmount()
    render(set)
    expect(screen.getByRole('tabpanel').textContent).toBe('answers')
  })

  it('refuses parts outside a set', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => render(<Tab tab="x">x</Tab>)).toThrow('Tab components must be used within a Tabs provider')
    expect(() => render(<TabPanel tab="x">x</TabPanel>)).toThrow('Tab components must be used within a Tabs provider')
  })
})
