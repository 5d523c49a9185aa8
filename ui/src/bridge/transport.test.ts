import { afterEach, describe, expect, it } from 'vitest'
import { RELAY, setTransport, transport } from './transport'
import { invoke } from './invoke'
import { Channel, resetChannels } from './channel'

// Plays the host's relay on the other side of the DOM events.
function fakeRelay(answer: (req: { id: number; cmd: string; args: unknown }) => string | null) {
  const seen: unknown[] = []
  const onInvoke = (ev: Event) => {
    const req = JSON.parse((ev as CustomEvent<string>).detail) as { id: number; cmd: string; args: unknown }
    seen.push(req)
    const reply = answer(req)
    if (reply !== null) queueMicrotask(() => window.dispatchEvent(new CustomEvent(RELAY.reply, { detail: reply })))
  }
  window.addEventListener(RELAY.invoke, onInvoke)
  return { seen, stop: () => window.removeEventListener(RELAY.invoke, onInvoke) }
}

const channelEvent = (detail: unknown) => window.dispatchEvent(new CustomEvent(RELAY.channel, { detail }))

afterEach(() => {
  setTransport(null)
  resetChannels()
  delete window.__KELVANE_TEST_TRANSPORT__
  document.documentElement.removeAttribute(RELAY.platformAttr)
})

describe('relay transport', () => {
  it('resolves answers, rejects errors and ignores malformed or foreign replies', async () => {
    setTransport(null)
    const relay = fakeRelay(({ id, cmd }) => {
      if (cmd === 'ok') return JSON.stringify({ id, ok: true, value: { a: 1 } })
      if (cmd === 'bad') return JSON.stringify({ id, ok: false, error: 'Window not found' })
      return null
    })
    // Noise that must not settle anything.
    window.dispatchEvent(new CustomEvent(RELAY.reply, { detail: '{not json' }))
    window.dispatchEvent(new CustomEvent(RELAY.reply, { detail: { id: 1, ok: true } }))
    window.dispatchEvent(new CustomEvent(RELAY.reply, { detail: JSON.stringify({ id: 999, ok: true }) }))

    await expect(invoke('ok', { x: 1 })).resolves.toEqual({ a: 1 })
    await expect(invoke('bad')).rejects.toBe('Window not found')
    expect(relay.seen).toEqual([
      { id: 1, cmd: 'ok', args: { x: 1 } },
      { id: 2, cmd: 'bad', args: {} },
    ])
    relay.stop()
  })

  it('settles every call: host refusals reject, unserialisable arguments reject before sending', async () => {
    setTransport(null)
    // The host's relay answers a refused message with the id it forwarded.
    const relay = fakeRelay(({ id, cmd }) =>
      cmd === 'ok'
        ? JSON.stringify({ id, ok: true, value: 1 })
        : JSON.stringify({ id, ok: false, error: 'invalid invocation: the message is nested deeper than 512 levels' }),
    )
    await expect(invoke('deep', { v: [[[]]] })).rejects.toMatch(/^invalid invocation/)
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    await expect(transport().invoke('ok', { cyclic })).rejects.toMatch(/circular|cyclic/i)
    await expect(transport().invoke('ok', { big: 1n })).rejects.toMatch(/BigInt/i)
    await expect(invoke('ok')).resolves.toBe(1)
    expect(relay.seen.map((r) => (r as { cmd: string }).cmd)).toEqual(['deep', 'ok'])
    relay.stop()
  })

  it('channels travel as their id string and receive their messages in order', async () => {
    setTransport(null)
    const relay = fakeRelay(({ id }) => JSON.stringify({ id, ok: true, value: null }))
    const got: unknown[] = []
    const other: unknown[] = []
    const onEvent = new Channel<unknown>((m) => got.push(m))
    const unrelated = new Channel<unknown>((m) => other.push(m))
    await invoke('start_mic_transcription', { deviceName: 'Mic', onEvent })
    expect(relay.seen[0]).toMatchObject({ args: { deviceName: 'Mic', onEvent: `__CHANNEL__:${onEvent.id}` } })

    channelEvent(JSON.stringify([
      { id: onEvent.id, message: { event: 'intrim', data: 1 } },
      { id: unrelated.id, message: 'x' },
      { id: onEvent.id, message: { event: 'final', data: 2 } },
    ]))
    channelEvent(JSON.stringify({ id: onEvent.id, message: 3 }))
    channelEvent('garbage')
    expect(got).toEqual([{ event: 'intrim', data: 1 }, { event: 'final', data: 2 }, 3])
    expect(other).toEqual(['x'])

    onEvent.close()
    channelEvent(JSON.stringify({ id: onEvent.id, message: 4 }))
    expect(got).toHaveLength(3)
    relay.stop()
  })

  it('reads the platform the host injected', () => {
    setTransport(null)
    document.documentElement.setAttribute(RELAY.platformAttr, 'macos')
    expect(transport().platform()).toBe('macos')
  })

  it('prefers a test transport injected before start', async () => {
    setTransport(null)
    window.__KELVANE_TEST_TRANSPORT__ = { invoke: (cmd) => `answer to ${cmd}`, platform: 'macos' }
    await expect(invoke('read_settings')).resolves.toBe('answer to read_settings')
    expect(transport().platform()).toBe('macos')
  })
})
