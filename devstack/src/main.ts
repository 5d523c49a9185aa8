import { loadConfig } from "./config.ts";
import { startStack, type ServiceName } from "./stack.ts";

const USAGE = `Usage: npm --prefix devstack start [-- --fresh] [--data-dir DIR] [--only a,b]
  --fresh         rebuild the state from fixtures/seed.json
  --data-dir DIR  keep the state in DIR (default devstack/data, or $DEVSTACK_DATA_DIR)
  --only LIST     start only these services: identity,backend,chat,interview,help,code,speech
Environment: KELVANE_CONFIG, DEVSTACK_ID_TOKEN_TTL (seconds), DEVSTACK_CORS_ORIGINS (comma list),
  DEVSTACK_SPEECH_BIN, DEVSTACK_SPEECH_ARGS`;

function parseArgs(argv: string[]) {
  const out: { fresh: boolean; dataDir?: string; only?: ServiceName[] } = { fresh: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--fresh") out.fresh = true;
    else if (a === "--data-dir" && argv[i + 1]) out.dataDir = argv[++i];
    else if (a === "--only" && argv[i + 1]) out.only = argv[++i].split(",") as ServiceName[];
    else if (a === "--help" || a === "-h") {
      console.log(USAGE);
      process.exit(0);
    } else {
      console.error(`Unknown argument ${a}\n${USAGE}`);
      process.exit(2);
    }
  }
  return out;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const stack = await startStack({ config: loadConfig(), ...args });
  for (const [name, url] of Object.entries(stack.urls)) console.log(`[devstack] ${name.padEnd(9)} listening on ${url}`);
  console.log("[devstack] ready; Ctrl-C stops every service");
  let stopping = false;
  const shutdown = (signal: string) => {
    if (stopping) return;
    stopping = true;
    console.log(`[devstack] ${signal}: stopping`);
    stack.stop().then(
      () => process.exit(0),
      (e) => {
        console.error("[devstack] stop failed:", e);
        process.exit(1);
      },
    );
  };
  process.on("SIGINT", () => shutdown("SIGINT"));
  process.on("SIGTERM", () => shutdown("SIGTERM"));
}

main().catch((e) => {
  console.error(`[devstack] ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
