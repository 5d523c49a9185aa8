import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const devstackRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const repoRoot = resolve(devstackRoot, "..");

/** The parts of the build configuration the stand-ins need. */
export interface StackConfig {
  cognito: { userPoolId: string; clientId: string; endpoint: string };
  services: {
    backendUrl: string;
    chatUrl: string;
    interviewUrl: string;
    interviewWsUrl: string;
    helpUrl: string;
    helpWsUrl: string;
  };
  speech: { endpoint: string; key: string };
  codeExecution: { url: string; host: string; key: string };
  devstack: { uiOrigin: string };
}

export function loadConfig(path = process.env.KELVANE_CONFIG ?? resolve(repoRoot, "config/default.json")): StackConfig {
  let raw: unknown;
  try {
    raw = JSON.parse(readFileSync(path, "utf8"));
  } catch (e) {
    throw new Error(`Cannot read the configuration ${path}: ${(e as Error).message}`, { cause: e });
  }
  const c = raw as StackConfig;
  for (const [section, keys] of Object.entries({
    cognito: ["userPoolId", "clientId", "endpoint"],
    services: ["backendUrl", "chatUrl", "interviewUrl", "helpUrl"],
    speech: ["endpoint", "key"],
    codeExecution: ["url", "host", "key"],
  })) {
    for (const key of keys) {
      const v = (c as unknown as Record<string, Record<string, unknown>>)[section]?.[key];
      if (typeof v !== "string" || v === "") throw new Error(`Configuration ${path} lacks ${section}.${key}`);
    }
  }
  c.devstack ??= { uiOrigin: "http://127.0.0.1:5173" };
  return c;
}

/** Host and port of a configured URL; anything but a loopback host is refused. */
export function loopbackAddress(url: string): { host: string; port: number } {
  const u = new URL(url);
  const host = u.hostname.replace(/^\[|\]$/g, "");
  if (host !== "127.0.0.1" && host !== "::1" && host !== "localhost") {
    throw new Error(`The dev stack listens on loopback only; ${url} is not a loopback address`);
  }
  const port = Number(u.port || (u.protocol === "https:" || u.protocol === "wss:" ? 443 : 80));
  return { host: host === "localhost" ? "127.0.0.1" : host, port };
}

/** Origins whose pages may call the services: the app's own scheme, the UI dev server, and an override list. */
export function allowedOrigins(config: StackConfig, env = process.env): Set<string> {
  const origins = new Set(["kelvane://localhost", config.devstack.uiOrigin]);
  for (const o of (env.DEVSTACK_CORS_ORIGINS ?? "").split(",").map((s) => s.trim()).filter(Boolean)) {
    const u = new URL(o);
    if (!["127.0.0.1", "[::1]", "localhost"].includes(u.hostname) && u.protocol !== "kelvane:") {
      throw new Error(`DEVSTACK_CORS_ORIGINS may name loopback origins only, not ${o}`);
    }
    origins.add(u.origin === "null" ? o : u.origin);
  }
  return origins;
}
