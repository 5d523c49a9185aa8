// Build-time reading of the product configuration. Only what the UI needs is taken, and
// nothing here is ever printed: some values (code-execution key) are secrets.
import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

export interface UiConfig {
  productName: string
  identifier: string
  version: string
  services: {
    backendUrl: string
    chatUrl: string
    interviewUrl: string
    interviewWsUrl: string
    helpUrl: string
    helpWsUrl: string
    webSignInUrl: string
    supportEmail: string
  }
  cognito: { userPoolId: string; clientId: string; endpoint: string }
  codeExecution: { url: string; host: string; key: string }
}

const here = dirname(fileURLToPath(import.meta.url))

export function configPath(): string {
  return process.env.KELVANE_CONFIG ?? resolve(here, '../../config/default.json')
}

function text(obj: Record<string, unknown>, key: string, where: string): string {
  const v = obj[key]
  if (typeof v !== 'string') throw new Error(`configuration: "${where}${key}" must be a string`)
  return v
}

function section(obj: Record<string, unknown>, key: string): Record<string, unknown> {
  const v = obj[key]
  if (typeof v !== 'object' || v === null || Array.isArray(v)) {
    throw new Error(`configuration: "${key}" must be an object`)
  }
  return v as Record<string, unknown>
}

export function loadUiConfig(path = configPath()): UiConfig {
  const raw = JSON.parse(readFileSync(path, 'utf8')) as Record<string, unknown>
  const s = section(raw, 'services')
  const c = section(raw, 'cognito')
  const x = section(raw, 'codeExecution')
  return {
    productName: text(raw, 'productName', ''),
    identifier: text(raw, 'identifier', ''),
    version: text(raw, 'version', ''),
    services: {
      backendUrl: text(s, 'backendUrl', 'services.'),
      chatUrl: text(s, 'chatUrl', 'services.'),
      interviewUrl: text(s, 'interviewUrl', 'services.'),
      interviewWsUrl: text(s, 'interviewWsUrl', 'services.'),
      helpUrl: text(s, 'helpUrl', 'services.'),
      helpWsUrl: text(s, 'helpWsUrl', 'services.'),
      webSignInUrl: text(s, 'webSignInUrl', 'services.'),
      supportEmail: text(s, 'supportEmail', 'services.'),
    },
    cognito: {
      userPoolId: text(c, 'userPoolId', 'cognito.'),
      clientId: text(c, 'clientId', 'cognito.'),
      endpoint: text(c, 'endpoint', 'cognito.'),
    },
    codeExecution: {
      url: text(x, 'url', 'codeExecution.'),
      host: text(x, 'host', 'codeExecution.'),
      key: text(x, 'key', 'codeExecution.'),
    },
  }
}

// The origins the pages may connect to: every configured service (http and ws forms).
export function serviceOrigins(cfg: UiConfig): string[] {
  const urls = [
    cfg.services.backendUrl, cfg.services.chatUrl, cfg.services.interviewUrl,
    cfg.services.interviewWsUrl, cfg.services.helpUrl, cfg.services.helpWsUrl,
    cfg.cognito.endpoint, cfg.codeExecution.url,
  ]
  const origins = new Set<string>()
  for (const u of urls) {
    if (!u) continue
    origins.add(new URL(u).origin)
  }
  return [...origins].sort()
}

// The Content-Security-Policy every embedded page runs under. The host serves it with each
// page; browser tests serve the build with the same header.
export function contentSecurityPolicy(cfg: UiConfig): string {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "frame-src 'none'",
    "object-src 'none'",
    "base-uri 'self'",
    `connect-src 'self' ${serviceOrigins(cfg).join(' ')}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "worker-src 'self' blob:",
  ].join('; ')
}
