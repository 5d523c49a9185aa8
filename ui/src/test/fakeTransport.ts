import { setTransport, type ChannelListener, type Transport } from '../bridge/transport'
import { resetChannels } from '../bridge/channel'

export type Handler = (args: Record<string, unknown>) => unknown

export interface FakeTransport extends Transport {
  calls: { cmd: string; args: Record<string, unknown> }[]
  handlers: Map<string, Handler>
  on(cmd: string, handler: Handler): FakeTransport
  send(channelId: number, message: unknown): void
  names(): string[]
}

// A scripted native side: each command answers through its handler (a thrown error or a
// rejected promise becomes the command's error); commands without a handler answer null.
export function installFakeTransport(platform = 'linux'): FakeTransport {
  const listeners: ChannelListener[] = []
  const fake: FakeTransport = {
    calls: [],
    handlers: new Map(),
    on(cmd, handler) {
      fake.handlers.set(cmd, handler)
      return fake
    },
    async invoke(cmd, args) {
      fake.calls.push({ cmd, args })
      const handler = fake.handlers.get(cmd)
      return handler ? await handler(args) : null
    },
    listen(l) {
      listeners.push(l)
    },
    send(id, message) {
      for (const l of listeners) l(id, message)
    },
    platform: () => platform,
    names: () => fake.calls.map((c) => c.cmd),
  }
  resetChannels()
  setTransport(fake)
  return fake
}

export const fail = (message: string) => () => {
  throw message
}
