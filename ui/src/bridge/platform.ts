import { transport } from './transport'

// The platform name the host injects before page scripts run ("macos", "linux", ...).
export function currentPlatform(): string {
  return transport().platform()
}
