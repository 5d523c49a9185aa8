// A scripted WebSocket: tests open, feed and close each socket the hook makes.
export class FakeWebSocket {
  static CONNECTING = 0
  static OPEN = 1
  static CLOSING = 2
  static CLOSED = 3
  static all: FakeWebSocket[] = []
  static last(): FakeWebSocket {
    const s = FakeWebSocket.all.at(-1)
    if (!s) throw new Error('no socket was made')
    return s
  }

  readyState = FakeWebSocket.CONNECTING
  sent: unknown[] = []
  closedWith: [number | undefined, string | undefined] | undefined
  failSend = false
  onopen: ((ev: Event) => void) | null = null
  onmessage: ((ev: MessageEvent) => void) | null = null
  onerror: ((ev: Event) => void) | null = null
  onclose: ((ev: CloseEvent) => void) | null = null

  constructor(readonly url: string) {
    FakeWebSocket.all.push(this)
  }

  send(data: string) {
    if (this.readyState !== FakeWebSocket.OPEN || this.failSend) throw new Error('send failed')
    this.sent.push(JSON.parse(data))
  }

  close(code?: number, reason?: string) {
    this.closedWith = [code, reason]
    this.readyState = FakeWebSocket.CLOSED
  }

  // The server's side.
  open() {
    this.readyState = FakeWebSocket.OPEN
    this.onopen?.(new Event('open'))
  }
  receive(frame: unknown) {
    const data = typeof frame === 'string' ? frame : JSON.stringify(frame)
    this.onmessage?.(new MessageEvent('message', { data }))
  }
  drop(code = 1006) {
    this.readyState = FakeWebSocket.CLOSED
    this.onclose?.({ code, reason: '' } as CloseEvent)
  }
  fail() {
    this.onerror?.(new Event('error'))
  }
}

export function installFakeWebSocket(): typeof FakeWebSocket {
  FakeWebSocket.all = []
  globalThis.WebSocket = FakeWebSocket as unknown as typeof WebSocket
  return FakeWebSocket
}
