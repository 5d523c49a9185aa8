import { beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { AnimatedToggle } from '../../components/AnimatedToggle'
import { OpacityControl } from './OpacityControl'
import { ContentProtectionControl } from './ContentProtectionControl'
import { BlackholeSteps, SKIP_KEY } from './BlackholeSteps'
import { useSettingsStore } from '../../bridge/settings.store'
import { defaultSettings } from '../../bridge/settings'
import { useTitleBarStore } from '../../shell/titleBar.store'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'

let fake: FakeTransport

beforeEach(() => {
  fake = installFakeTransport()
  useSettingsStore.setState({ settings: { ...defaultSettings } })
  useTitleBarStore.setState({ bhStepsIsShow: false })
  sessionStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('AnimatedToggle', () => {
  const renderToggle = (value: string, onChange = vi.fn()) => {
    const utils = render(
      <AnimatedToggle values={['code', 'answer'] as const} value={value} renderLeft="Code" renderRight="Answer" onChange={onChange} />,
    )
    const highlight = () => screen.getByTestId('toggle-highlight').dataset.side
    return { ...utils, onChange, highlight }
  }

  it('starts on the left and reports only real changes', () => {
    const { onChange, highlight } = renderToggle('code')
    expect(highlight()).toBe('left')
    expect(onChange).not.toHaveBeenCalled()

    fireEvent.click(screen.getByText('Code'))
    expect(onChange).not.toHaveBeenCalled()
    fireEvent.click(screen.getByText('Answer'))
    expect(onChange).toHaveBeenCalledExactlyOnceWith('answer')
    expect(highlight()).toBe('right')
    fireEvent.click(screen.getByText('Answer'))
    expect(onChange).toHaveBeenCalledTimes(1)
  })

  it('given the second value on first appearance it moves right and reports once', () => {
    const { onChange, highlight } = renderToggle('answer')
    expect(highlight()).toBe('right')
    expect(onChange).toHaveBeenCalledExactlyOnceWith('answer')
  })

  it('follows the owner value', () => {
    const onChange = vi.fn()
    const { rerender, highlight } = renderToggle('code', onChange)
    rerender(<AnimatedToggle values={['code', 'answer'] as const} value="answer" renderLeft="Code" renderRight="Answer" onChange={onChange} />)
    expect(highlight()).toBe('right')
    expect(onChange).toHaveBeenCalledExactlyOnceWith('answer')
  })
})

describe('OpacityControl', () => {
  it('slider at 29 shows 29% and sends 0.29', () => {
    render(<OpacityControl />)
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'Transparency' }).parentElement!)
    expect(screen.getByTestId('opacity-value').textContent).toBe('100%')
    fireEvent.change(screen.getByLabelText('Transparency slider'), { target: { value: '29' } })
    expect(screen.getByTestId('opacity-value').textContent).toBe('29%')
    expect(useSettingsStore.getState().settings.opacity).toBe(0.29)
    expect(fake.calls).toEqual([{ cmd: 'update_opacity', args: { opacity: 0.29 } }])
  })

  it('the popover closes when the pointer leaves', () => {
    render(<OpacityControl />)
    const wrapper = screen.getByRole('button', { name: 'Transparency' }).parentElement!
    fireEvent.mouseEnter(wrapper)
    expect(screen.queryByText('Transparency')).not.toBeNull()
    fireEvent.mouseLeave(wrapper)
    expect(screen.queryByText('Transparency')).toBeNull()
  })
})

describe('ContentProtectionControl', () => {
  it.each([
    [true, 'icon-eye-off'],
    [false, 'icon-eye'],
  ])('a shell answering %s decides the icon', async (applied, icon) => {
    fake.on('update_content_protected', () => applied)
    render(<ContentProtectionControl />)
    const button = screen.getByRole('button', { name: 'Visible to screen sharing' })
    fireEvent.mouseEnter(button.parentElement!)
    expect(screen.getByRole('tooltip')).toBeTruthy()
    fireEvent.click(button)
    expect(screen.getByText('Do you really want to hide the app from sharing?')).toBeTruthy()
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Yes' })))
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(screen.getByTestId(icon)).toBeTruthy()
    // A refusal is said, not swallowed; the hover tooltip does not linger after the dialog.
    const notice = screen.queryByRole('status')
    expect(notice?.textContent ?? null).toBe(applied ? null : 'This system cannot hide windows from screen capture.')
    expect(screen.queryByRole('tooltip')).toBeNull()
  })

  it('No closes without asking the shell; protected shows the stop question', () => {
    useSettingsStore.setState({ settings: { ...defaultSettings, contentProtected: true } })
    render(<ContentProtectionControl />)
    const button = screen.getByRole('button', { name: 'Hidden from screen sharing' })
    fireEvent.click(button)
    expect(screen.getByText('Do you really want to stop hiding the app?')).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'No' }))
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(fake.calls).toEqual([])
  })
})

describe('BlackholeSteps', () => {
  it('never shows off macOS, even when asked', () => {
    useTitleBarStore.setState({ bhStepsIsShow: true })
    render(<BlackholeSteps />)
    expect(screen.queryByTestId('blackhole-steps')).toBeNull()
    expect(fake.calls).toEqual([])
  })

  it('on macOS: shows by default, skip hides it, a later request shows it again', async () => {
    fake = installFakeTransport('macos')
    fake.on('blackhole_installed', () => false)
    render(<BlackholeSteps />)
    expect(screen.getByTestId('blackhole-steps')).toBeTruthy()
    await act(async () => {})
    fireEvent.click(screen.getByText('Skip this time'))
    expect(screen.queryByTestId('blackhole-steps')).toBeNull()
    expect(sessionStorage.getItem(SKIP_KEY)).toBe('true')
    act(() => useTitleBarStore.getState().showBHSteps())
    expect(screen.getByTestId('blackhole-steps')).toBeTruthy()
  })

  it('on macOS: install then re-check shows the installed mark', async () => {
    fake = installFakeTransport('macos')
    let installed = false
    fake.on('blackhole_installed', () => installed).on('install_blackhole', () => void (installed = true))
    render(<BlackholeSteps />)
    await act(async () => fireEvent.click(await screen.findByText('Install Blackhole')))
    expect(await screen.findByText('Blackhole Installed')).toBeTruthy()
    expect(fake.names()).toEqual(['blackhole_installed', 'install_blackhole', 'blackhole_installed'])
  })

  it("on macOS: Don't show again persists the flag and reads the settings again", async () => {
    fake = installFakeTransport('macos')
    fake.on('read_settings', () => ({ opacity: 1, contentProtected: false, blackholeStepsShows: false }))
    render(<BlackholeSteps />)
    await act(async () => fireEvent.click(screen.getByText("Don't show again")))
    expect(screen.queryByTestId('blackhole-steps')).toBeNull()
    expect(fake.names()).toContain('update_blackhole_steps_show')
    expect(fake.names().at(-2)).toBe('read_settings')
  })
})
