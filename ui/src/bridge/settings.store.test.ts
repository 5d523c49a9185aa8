import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defaultSettings } from './settings'
import { useSettingsStore } from './settings.store'
import { fail, installFakeTransport, type FakeTransport } from '../test/fakeTransport'

let fake: FakeTransport

beforeEach(() => {
  fake = installFakeTransport()
  useSettingsStore.setState({ settings: { ...defaultSettings } })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('settings store init', () => {
  it('re-applies content protection from the file before the store takes the record', async () => {
    const stored = { opacity: 0.4, contentProtected: true, blackholeStepsShows: false }
    let storeWhenApplied: unknown
    fake.on('read_settings', () => stored)
    fake.on('update_content_protected', () => {
      storeWhenApplied = useSettingsStore.getState().settings
      return true
    })

    await useSettingsStore.getState().init()

    expect(fake.names()).toEqual(['read_settings', 'update_content_protected'])
    expect(fake.calls[1]?.args).toEqual({ protected: true })
    expect(storeWhenApplied).toEqual(defaultSettings)
    expect(useSettingsStore.getState().settings).toEqual(stored)
  })

  it('keeps the defaults and applies nothing when reading fails', async () => {
    fake.on('read_settings', fail('Failed to read settings file: denied'))
    await expect(useSettingsStore.getState().init()).resolves.toBeUndefined()
    expect(fake.names()).toEqual(['read_settings'])
    expect(useSettingsStore.getState().settings).toEqual(defaultSettings)
    expect(console.error).toHaveBeenCalled()
  })
})

describe('settings store changes', () => {
  // The shell's answer to "update_content_protected" decides whether the store flips.
  it.each([
    ['applied', () => true, true],
    ['refused by the window', () => false, false],
    ['failed', fail('Failed to update settings file: disk full'), false],
    ['answered null', () => null, false],
  ])('toggle when the change is %s', async (_name, answer, flipped) => {
    fake.on('update_content_protected', answer)
    await expect(useSettingsStore.getState().toggleContentProtected()).resolves.toBe(flipped)
    expect(fake.calls[0]?.args).toEqual({ protected: true })
    expect(useSettingsStore.getState().settings.contentProtected).toBe(flipped)
  })

  it('sets opacity at once, whatever the shell does with it', () => {
    fake.on('update_opacity', () => new Promise(() => {})) // never answers
    useSettingsStore.getState().setOpacity(0.29)
    expect(useSettingsStore.getState().settings.opacity).toBe(0.29)
    expect(fake.calls).toEqual([{ cmd: 'update_opacity', args: { opacity: 0.29 } }])
  })

  it('a failed opacity update is swallowed and the store keeps the last choice', async () => {
    fake.on('update_opacity', fail('Failed to update settings file: denied'))
    const { setOpacity } = useSettingsStore.getState()
    setOpacity(0.5)
    setOpacity(0.3)
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledTimes(2))
    expect(useSettingsStore.getState().settings.opacity).toBe(0.3)
  })

  it('stores the steps flag after the shell answered', async () => {
    let answer!: (v: unknown) => void
    fake.on('update_blackhole_steps_show', () => new Promise((r) => (answer = r)))
    const done = useSettingsStore.getState().setBlackholeStepsShow(false)
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1))
    expect(useSettingsStore.getState().settings.blackholeStepsShows).toBe(true)
    answer(true)
    await done
    expect(fake.calls[0]?.args).toEqual({ show: false })
    expect(useSettingsStore.getState().settings.blackholeStepsShows).toBe(false)
  })
})
