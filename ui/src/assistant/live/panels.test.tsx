import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { installFakeTransport, fail, type FakeTransport } from '../../test/fakeTransport'
import { queryWrapper } from '../../test/queryWrapper'
import { useTitleBarStore } from '../../shell/titleBar.store'
import { AudioDeviceSelect } from './AudioDeviceSelect'
import { MicDeviceSelect } from './MicDeviceSelect'
import { useDeviceChoiceStore } from './deviceChoice.store'
import { useMicCommands } from './useMicCommands'

let fake: FakeTransport

beforeEach(() => {
  fake = installFakeTransport()
  useDeviceChoiceStore.setState({ deviceName: undefined })
  useTitleBarStore.setState({ bhStepsIsShow: false })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

function show(ui: React.ReactNode) {
  const { Wrapper } = queryWrapper()
  return render(<Wrapper>{ui}</Wrapper>)
}

const options = () => screen.getAllByRole('option').filter((o) => o.getAttribute('value')).map((o) => o.textContent)

describe('device panels', () => {
  it('loads, then lists the devices in order with the default marked and selected', async () => {
    let answer!: (v: unknown) => void
    fake.on('list_mics', () => new Promise((r) => (answer = r))).on('default_mic', () => 'Headset')
    show(<MicDeviceSelect />)
    expect(await screen.findByText('Loading Mic Devices...')).toBeTruthy()
    await act(async () => answer(['Built-in', 'Headset', 'Built-in']))
    expect(screen.getByText('Mic Device')).toBeTruthy()
    expect(screen.getByText('Captures and transcribes your microphone')).toBeTruthy()
    expect(options()).toEqual(['Built-in', 'Headset (Default)', 'Built-in'])
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Headset')
  })

  it('marks nothing when the shell names no default, and shows "Default" in use rather than an empty box', async () => {
    fake.on('list_audios', () => ['Speakers', 'HDMI'])
    show(<AudioDeviceSelect />)
    await screen.findByText('Audio Device')
    expect(screen.getByText('Speaker audio captures and transcripts')).toBeTruthy()
    expect(options()).toEqual(['Speakers', 'HDMI'])
    const select = screen.getByRole('combobox') as HTMLSelectElement
    expect(select.selectedOptions[0]?.textContent).toBe('Default')
  })

  it.each([
    ['with a message', 'Failed to get list of devices', 'Failed to get list of devices'],
    ['without one', '', null],
  ])('a failed list shows the red panel %s', async (_, error, shown) => {
    fake.on('list_audios', fail(error))
    show(<AudioDeviceSelect />)
    const alert = await screen.findByRole('alert')
    expect(alert.textContent).toBe('Failed to fetch audio devices' + (shown ?? ''))
  })

  it.each([
    ['macos', true],
    ['linux', false],
  ])('on %s the driver link shown: %s', async (platform, shown) => {
    fake = installFakeTransport(platform)
    fake.on('list_audios', () => ['BlackHole 2ch'])
    show(<AudioDeviceSelect />)
    await screen.findByText('Audio Device')
    expect(!!screen.queryByText('Not working !!')).toBe(shown)
    if (shown) {
      fireEvent.click(screen.getByText('Not working !!'))
      expect(useTitleBarStore.getState().bhStepsIsShow).toBe(true)
    }
  })
})

describe('the chosen device reaches the start command', () => {
  function Page() {
    const { startMicTranscription } = useMicCommands()
    return (
      <>
        <MicDeviceSelect />
        <button onClick={() => startMicTranscription.mutate(useDeviceChoiceStore.getState().deviceName)}>Start</button>
      </>
    )
  }

  const started = () => fake.calls.filter((c) => c.cmd === 'start_mic_transcription').map((c) => c.args)

  it('a picked second device is sent by name; the default again sends none', async () => {
    fake.on('list_mics', () => ['Built-in', 'USB Mic']).on('default_mic', () => 'Built-in')
    show(<Page />)
    const select = (await screen.findByRole('combobox')) as HTMLSelectElement
    fireEvent.change(select, { target: { value: 'USB Mic' } })
    await act(async () => fireEvent.click(screen.getByText('Start')))
    fireEvent.change(select, { target: { value: 'Built-in' } })
    await act(async () => fireEvent.click(screen.getByText('Start')))
    expect(started()).toEqual([
      { deviceName: 'USB Mic', onEvent: expect.any(String) },
      { onEvent: expect.any(String) },
    ])
  })

  it('the choice is dropped when the panel goes', async () => {
    fake.on('list_mics', () => ['A', 'B'])
    const { unmount } = show(<MicDeviceSelect />)
    fireEvent.change(await screen.findByRole('combobox'), { target: { value: 'B' } })
    expect(useDeviceChoiceStore.getState().deviceName).toBe('B')
    unmount()
    expect(useDeviceChoiceStore.getState().deviceName).toBeUndefined()
  })
})
