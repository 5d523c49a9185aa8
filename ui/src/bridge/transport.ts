// The only module that knows how calls reach the native side. Inside the app the host
// injects a relay into an isolated script world: the page and the relay share the DOM but
// no globals, so they talk through DOM events carrying JSON text. Browser tests inject a
// scripted transport instead (window.__KELVANE_TEST_TRANSPORT__, set before page scripts).

export type ChannelListener = (channelId: number, message: unknown) => void

export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  // Called with every channel message the host delivers to this window.
  listen(listener: ChannelListener): void
  platform(): string
}

export interface TestTransport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> | unknown
  // The fake calls the given function to deliver channel messages.
  listen?(listener: ChannelListener): void
  platform?: string
}

declare global {
  interface Window {
    __KELVANE_TEST_TRANSPORT__?: TestTransport
  }
}

// Event names and the attribute the relay uses; keep in step with the host's relay script.
export const RELAY = {
  invoke: 'kelvane:invoke',
  reply: 'kelvane:reply',
  channel: 'kelvane:channel',
  platformAttr: 'data-kelvane-platform',
} as const

// The relay puts the call's id on every answer, refusals of malformed messages included.
interface ReplyWire {
  id: number
  ok: boolean
  value?: unknown
  error?: unknown
}

function relayTransport(): Transport {
  let next = 1
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>()
  const listeners: ChannelListener[] = []

  window.addEventListener(RELAY.reply, (ev) => {
    const detail = (ev as CustomEvent<unknown>).detail
    if (typeof detail !== 'string') return
    let reply: ReplyWire
    try {
      reply = JSON.parse(detail) as ReplyWire
    } catch {
      return
    }
    const waiter = pending.get(reply.id)
    if (!waiter) return
    pending.delete(reply.id)
    if (reply.ok) waiter.resolve(reply.value ?? null)
    else waiter.reject(reply.error ?? 'unknown error')
  })

  window.addEventListener(RELAY.channel, (ev) => {
    const detail = (ev as CustomEvent<unknown>).detail
    if (typeof detail !== 'string') return
    let batch: unknown
    try {
      batch = JSON.parse(detail)
    } catch {
      return
    }
    // The host batches messages per main-loop wake-up; a single one may come alone.
    const items = Array.isArray(batch) ? batch : [batch]
    for (const item of items) {
      const m = item as { id?: unknown; message?: unknown }
      if (typeof m.id !== 'number') continue
      for (const l of listeners) l(m.id, m.message)
    }
  })

  return {
    invoke(cmd, args) {
      const id = next++
      return new Promise((resolve, reject) => {
        let text: string
        try {
          text = JSON.stringify({ id, cmd, args })
        } catch (error) {
          // Cycles and BigInts never reach the host; nothing stays pending for them.
          reject(String(error))
          return
        }
        pending.set(id, { resolve, reject })
        window.dispatchEvent(new CustomEvent(RELAY.invoke, { detail: text }))
      })
    },
    listen(listener) {
      listeners.push(listener)
    },
    platform() {
      return document.documentElement.getAttribute(RELAY.platformAttr) ?? ''
    },
  }
}

function fromTest(t: TestTransport): Transport {
  return {
    invoke: async (cmd, args) => t.invoke(cmd, args),
    listen: (l) => t.listen?.(l),
    platform: () => t.platform ?? 'linux',
  }
}

let current: Transport | null = null

export function transport(): Transport {
  if (!current) {
    const injected = typeof window !== 'undefined' ? window.__KELVANE_TEST_TRANSPORT__ : undefined
    current = injected ? fromTest(injected) : relayTransport()
  }
  return current
}

// Unit tests swap the transport directly.
export function setTransport(t: Transport | null): void {
  current = t
}
