import { transport } from './transport'

export type InvokeArgs = Record<string, unknown>

// Calls a native command with one object of named arguments; resolves with its JSON answer
// and rejects with its error (a message string). Channels in args travel as their id string.
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  // Round-trip through JSON so a Channel becomes "__CHANNEL__:<id>" and nothing that is not
  // JSON (a function) can leave a call pending forever.
  const wire = JSON.parse(JSON.stringify(args)) as InvokeArgs
  return transport().invoke(cmd, wire) as Promise<T>
}
