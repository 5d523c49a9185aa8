import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { loadConfig, type ModelConfig } from "../src/config.ts";
import { startStack, type RunningStack, type ServiceName } from "../src/stack.ts";

export const config = loadConfig();

/** A stack on free loopback ports with fresh state in a temporary directory. */
export async function testStack(
  only: ServiceName[],
  extra: { idTokenTtl?: number; env?: NodeJS.ProcessEnv; clock?: () => number; model?: ModelConfig; log?: (line: string) => void } = {},
) {
  const dir = mkdtempSync(join(tmpdir(), "devstack-test-"));
  const stack = await startStack({
    config,
    dataDir: dir,
    fresh: true,
    ephemeralPorts: true,
    only,
    idTokenTtl: extra.idTokenTtl,
    clock: extra.clock,
    env: { ...extra.env },
    model: extra.model ?? null,
    log: extra.log ?? (() => {}),
  });
  return {
    ...stack,
    dataDir: dir,
    async stop() {
      await stack.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  } satisfies RunningStack & { dataDir: string };
}

export const credential = (idToken: string) => ({ Authorization: `type=user_token;token=${idToken}` });

export async function getJson(url: string, init?: RequestInit) {
  const res = await fetch(url, init);
  const text = await res.text();
  return { status: res.status, headers: res.headers, body: text ? JSON.parse(text) : undefined };
}
