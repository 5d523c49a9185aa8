import type { UiConfig } from '../../tooling/kelvane-config'

declare const __KELVANE_CONFIG__: UiConfig

// The configuration in force (service addresses, identity pool, code execution, support): the one
// the desktop host hands the page at start-up (the user's file or its built-in one), else the build's.
const runtime = (globalThis as { __KELVANE_RUNTIME_CONFIG__?: UiConfig }).__KELVANE_RUNTIME_CONFIG__
export const config: UiConfig = runtime ?? __KELVANE_CONFIG__
export type { UiConfig }
