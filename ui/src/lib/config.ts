import type { UiConfig } from '../../tooling/kelvane-config'

declare const __KELVANE_CONFIG__: UiConfig

// The build's configuration (service addresses, identity pool, code execution, support).
export const config: UiConfig = __KELVANE_CONFIG__
export type { UiConfig }
