import type { Server } from "node:http";
import { resolve } from "node:path";
import type Database from "better-sqlite3";
import { backendService, chatService } from "./account.ts";
import { allowedOrigins, devstackRoot, loadModelConfig, loopbackAddress, type ModelConfig, type StackConfig } from "./config.ts";
import { openState } from "./db.ts";
import { listen } from "./http.ts";
import { identityService } from "./identity/service.ts";
import { TokenIssuer } from "./tokens.ts";
import { modelAnswerer } from "./assistant/model.ts";
import { assistantService, type AssistantService } from "./assistant/service.ts";
import { codeService } from "./code/service.ts";
import { startSpeech, type SpeechProcess } from "./speech.ts";

export interface StackOptions {
  config: StackConfig;
  dataDir?: string;
  fixturePath?: string;
  fresh?: boolean;
  idTokenTtl?: number;
  /** Listen on free ports instead of the configured ones (tests). */
  ephemeralPorts?: boolean;
  /** Which services to start; all when absent. */
  only?: ServiceName[];
  env?: NodeJS.ProcessEnv;
  log?: (line: string) => void;
  /** The model to answer through; by default the `model` section of the user's configuration file. */
  model?: ModelConfig | null;
  /** The identity service's clock for lockouts (tests step it). */
  clock?: () => number;
}

export type ServiceName = "identity" | "backend" | "chat" | "interview" | "help" | "code" | "speech";

export interface RunningStack {
  urls: Partial<Record<ServiceName, string>>;
  db: Database.Database;
  tokens: TokenIssuer;
  assistants: Partial<Record<"interview" | "help", AssistantService>>;
  stop(): Promise<void>;
}

function closeServer(server: Server): Promise<void> {
  return new Promise((res) => {
    server.close(() => res());
    server.closeAllConnections();
  });
}

export async function startStack(opts: StackOptions): Promise<RunningStack> {
  const env = opts.env ?? process.env;
  const log = opts.log ?? ((l: string) => console.log(l));
  const { config } = opts;
  const wanted = (n: ServiceName) => !opts.only || opts.only.includes(n);
  const origins = allowedOrigins(config, env);
  const model = opts.model === undefined ? loadModelConfig(env).model : (opts.model ?? undefined);
  const answerer = model && modelAnswerer(model, env, (line) => log(`[answers] ${line}`));
  const db = openState({
    dataDir: opts.dataDir ?? env.DEVSTACK_DATA_DIR ?? resolve(devstackRoot, "data"),
    fixturePath: opts.fixturePath ?? resolve(devstackRoot, "fixtures/seed.json"),
    poolId: config.cognito.userPoolId,
    fresh: opts.fresh ?? false,
  });
  const ttl = opts.idTokenTtl ?? Number(env.DEVSTACK_ID_TOKEN_TTL ?? 3600);
  const tokens = await TokenIssuer.create({ poolId: config.cognito.userPoolId, clientId: config.cognito.clientId, ttlSeconds: ttl });

  const servers: Server[] = [];
  const urls: RunningStack["urls"] = {};
  const assistants: RunningStack["assistants"] = {};
  let speech: SpeechProcess | undefined;

  const stop = async () => {
    for (const a of Object.values(assistants)) a.closeSockets();
    await Promise.all(servers.map(closeServer));
    await speech?.stop();
    db.close();
  };

  async function serve(name: ServiceName, server: Server, url: string, scheme = "http") {
    const { host, port } = loopbackAddress(url);
    servers.push(server);
    const bound = await listen(server, host, opts.ephemeralPorts ? 0 : port);
    urls[name] = `${scheme}://${host.includes(":") ? `[${host}]` : host}:${bound}`;
  }

  try {
    const common = { db, tokens, origins, log };
    if (wanted("identity")) await serve("identity", identityService({ ...common, now: opts.clock, hooksEnabled: true }), config.cognito.endpoint);
    if (wanted("backend")) await serve("backend", backendService(common), config.services.backendUrl);
    if (wanted("chat")) await serve("chat", chatService(common), config.services.chatUrl);
    for (const kind of ["interview", "help"] as const) {
      if (!wanted(kind)) continue;
      const a = assistantService({ ...common, kind, hooksEnabled: true, answerer });
      assistants[kind] = a;
      await serve(kind, a.server, kind === "interview" ? config.services.interviewUrl : config.services.helpUrl);
    }
    if (wanted("code")) {
      await serve("code", codeService({ origins, log, host: config.codeExecution.host, key: config.codeExecution.key, env }), config.codeExecution.url);
    }
    if (wanted("speech")) {
      const { port } = loopbackAddress(config.speech.endpoint);
      speech = await startSpeech({ port, env, log });
      if (speech) urls.speech = `ws://127.0.0.1:${port}`;
    }
    if (wanted("interview") || wanted("help")) {
      log(model ? `[devstack] answers from ${model.provider} model ${model.model}${model.baseURL ? ` at ${model.baseURL}` : ""}` : "[devstack] example answers: no model section in the configuration");
    }
  } catch (e) {
    await stop();
    throw e;
  }
  return { urls, db, tokens, assistants, stop };
}
