import { transport } from './transport'

const channels = new Map<number, Channel<never>>()
let nextId = 1
let listening = false

function ensureListening(): void {
  if (listening) return
  listening = true
  transport().listen((id, message) => {
    channels.get(id)?.deliver(message as never)
  })
}

// A per-call event channel: pass it as a command argument; the host sends messages over it
// in order. Serialises as "__CHANNEL__:<id>".
export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void = () => {}

  constructor(onmessage?: (message: T) => void) {
    ensureListening()
    this.id = nextId++
    if (onmessage) this.onmessage = onmessage
    channels.set(this.id, this as unknown as Channel<never>)
  }

  deliver(message: T): void {
    this.onmessage(message)
  }

  // Stops delivery; later messages for this id are dropped.
  close(): void {
    channels.delete(this.id)
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`
  }
}

// For tests that replace the transport between cases.
export function resetChannels(): void {
  channels.clear()
  listening = false
}
