import { beforeEach, describe, expect, it, vi } from 'vitest'
import { Windows } from './windows'
import { macos } from './macos'
import { settingsCommands } from './settings'
import { confirmLogout } from './dialog'
import { openUrl } from './opener'
import { fail, installFakeTransport, type FakeTransport } from '../test/fakeTransport'

let fake: FakeTransport

beforeEach(() => {
  fake = installFakeTransport()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

describe('native wrappers never fail towards pages', () => {
  // Every command errors; each wrapper must resolve with nothing and log the failure.
  it.each([
    ['closeCurrentWindow', () => Windows.closeCurrentWindow(), 'Failed to close window:'],
    ['closeWindow', () => Windows.closeWindow('main'), 'Failed to close window main:'],
    ['minimizeCurrentWindow', () => Windows.minimizeCurrentWindow(), 'Failed to minimize window:'],
    ['maximizeCurrentWindow', () => Windows.maximizeCurrentWindow(), 'Failed to maximize window:'],
    ['goToMain', () => Windows.goToMain(), 'Failed to go to main window:'],
    ['goToAuth', () => Windows.goToAuth(), 'Failed to go to auth window:'],
    ['isBlackholeInstalled', () => macos.isBlackholeInstalled(), undefined],
    ['installBlackhole', () => macos.installBlackhole(), undefined],
    ['readSettings', () => settingsCommands.readSettings(), undefined],
    ['setOpacity', () => settingsCommands.setOpacity(0.5), undefined],
    ['setContentProtected', () => settingsCommands.setContentProtected(true), undefined],
    ['setBlackholeStepsShow', () => settingsCommands.setBlackholeStepsShow(false), undefined],
    ['openUrl', () => openUrl('https://kelvane.example/sign-in'), undefined],
  ])('%s', async (_name, call, message) => {
    const boom = 'window error: boom'
    fake.invoke = async (cmd, args) => {
      fake.calls.push({ cmd, args })
      if (cmd === 'plugin:window|get_all_windows') return ['main', 'auth']
      if (cmd === 'plugin:window|is_minimizable') return true
      throw boom
    }
    await expect(call()).resolves.toBeUndefined()
    expect(console.error).toHaveBeenCalledTimes(1)
    if (message) expect(console.error).toHaveBeenCalledWith(message, boom)
  })

  it('a failing confirmation counts as not confirmed', async () => {
    fake.on('plugin:dialog|confirm', fail('no dialog'))
    await expect(confirmLogout()).resolves.toBe(false)
  })
})

describe('window operations', () => {
  it('closeWindow of an absent window closes and creates nothing', async () => {
    fake.on('plugin:window|get_all_windows', () => ['auth'])
    await Windows.closeWindow('main')
    expect(fake.names()).toEqual(['plugin:window|get_all_windows'])
  })

  it('closeWindow of an open window closes that label', async () => {
    fake.on('plugin:window|get_all_windows', () => ['main', 'auth'])
    await Windows.closeWindow('main')
    expect(fake.calls[1]).toEqual({ cmd: 'plugin:window|close', args: { label: 'main' } })
  })

  it.each([
    [true, ['plugin:window|is_minimizable', 'plugin:window|minimize']],
    [false, ['plugin:window|is_minimizable']],
  ])('minimize when minimizable is %s', async (minimizable, expected) => {
    fake.on('plugin:window|is_minimizable', () => minimizable)
    await Windows.minimizeCurrentWindow()
    expect(fake.names()).toEqual(expected)
  })

  it('window switching sends the application commands with no arguments', async () => {
    await Windows.goToMain()
    await Windows.goToAuth()
    expect(fake.calls).toEqual([
      { cmd: 'go_to_main', args: {} },
      { cmd: 'go_to_auth', args: {} },
    ])
  })

  it('logout confirmation uses the fixed texts', async () => {
    fake.on('plugin:dialog|confirm', () => true)
    await expect(confirmLogout()).resolves.toBe(true)
    expect(fake.calls[0]?.args).toEqual({
      message: 'Are you sure you want to log out?',
      title: 'Logout',
      kind: 'warning',
      okButtonLabel: 'Logout',
    })
  })
})
