import { existsSync, readFileSync } from "node:fs";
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

export const MODEL_PROVIDERS = ["openai-compatible", "openai", "anthropic"] as const;

/** The language model the interview and help services answer through. */
export interface ModelConfig {
  provider: (typeof MODEL_PROVIDERS)[number];
  /** The provider's API root (an OpenAI-compatible server's ".../v1"); the provider's own when absent. */
  baseURL?: string;
  model: string;
  /** A model that takes images, for screenshots; `model` when absent. */
  screenshotModel?: string;
  /** The NAME of the environment variable that holds the key; the key itself is never in a file. */
  apiKeyEnv?: string;
  /** How long one answer may take, in milliseconds. */
  timeoutMs?: number;
  /** How many times a refused or failed request (429, 5xx) is tried again before the first word. */
  maxRetries?: number;
}

/** The file a user edits: the one KELVANE_CONFIG names, else $XDG_CONFIG_HOME/kelvane/config.json when it exists (as the app looks it up). */
export function userConfigPath(env: NodeJS.ProcessEnv = process.env): string | undefined {
  if (env.KELVANE_CONFIG) return env.KELVANE_CONFIG;
  const xdg = env.XDG_CONFIG_HOME?.startsWith("/") ? env.XDG_CONFIG_HOME : env.HOME ? resolve(env.HOME, ".config") : undefined;
  const file = xdg && resolve(xdg, "kelvane/config.json");
  return file && existsSync(file) ? file : undefined;
}

/**
 * The `model` section of the user's configuration file, or none (then the services give example
 * answers). A wrong key stops the start with the file and the key named, never a value.
 */
export function loadModelConfig(env: NodeJS.ProcessEnv = process.env): { model?: ModelConfig; file?: string } {
  const file = userConfigPath(env);
  if (!file) return {};
  let raw: unknown;
  try {
    raw = JSON.parse(readFileSync(file, "utf8"));
  } catch (e) {
    throw new Error(`Cannot read the configuration ${file}: ${(e as Error).message}`, { cause: e });
  }
  const m = (raw as { model?: unknown } | null)?.model;
  if (m === undefined) return { file };
  if (typeof m !== "object" || m === null || Array.isArray(m)) throw new Error(`Configuration ${file}: model must be an object`);
  const bad = (key: string, want: string) => new Error(`Configuration ${file}: model.${key} must be ${want}`);
  const o = m as Record<string, unknown>;
  if (!MODEL_PROVIDERS.includes(o.provider as ModelConfig["provider"])) throw bad("provider", `one of ${MODEL_PROVIDERS.join(", ")}`);
  if (typeof o.model !== "string" || o.model.trim() === "") throw bad("model", "the model's id");
  for (const key of ["baseURL", "screenshotModel", "apiKeyEnv"]) {
    if (o[key] !== undefined && (typeof o[key] !== "string" || o[key] === "")) throw bad(key, "a non-empty string");
  }
  if (o.baseURL !== undefined && !URL.canParse(o.baseURL as string)) throw bad("baseURL", "a URL");
  if (o.apiKeyEnv !== undefined && !/^[A-Za-z_][A-Za-z0-9_]*$/.test(o.apiKeyEnv as string)) throw bad("apiKeyEnv", "the name of an environment variable (not the key)");
  if (o.provider === "openai-compatible" && o.baseURL === undefined) throw bad("baseURL", "set for an OpenAI-compatible server");
  if (o.timeoutMs !== undefined && !(Number.isInteger(o.timeoutMs) && (o.timeoutMs as number) > 0)) throw bad("timeoutMs", "a whole number of milliseconds");
  if (o.maxRetries !== undefined && !(Number.isInteger(o.maxRetries) && (o.maxRetries as number) >= 0)) throw bad("maxRetries", "a whole number");
  return { file, model: o as unknown as ModelConfig };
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
