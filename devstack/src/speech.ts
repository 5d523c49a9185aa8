import { spawn, type ChildProcess } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { resolve } from "node:path";
import { createInterface } from "node:readline";
import { repoRoot } from "./config.ts";

export interface SpeechProcess {
  stop(): Promise<void>;
}

/**
 * Starts the native speech stand-in when it has been built; the rest of the stack runs without it.
 * Arguments after --port come from DEVSTACK_SPEECH_ARGS (default: offline demo recognition).
 */
export async function startSpeech(opts: { port: number; env: NodeJS.ProcessEnv; log: (l: string) => void }): Promise<SpeechProcess | undefined> {
  const bin = opts.env.DEVSTACK_SPEECH_BIN ?? resolve(repoRoot, "build/tools/speech_standin/kelvane-speech-standin");
  try {
    accessSync(bin, constants.X_OK);
  } catch {
    opts.log(`[speech] unavailable: ${bin} is not built (tools/speech_standin, scripts/build.sh); going on without it`);
    return undefined;
  }
  const extra = (opts.env.DEVSTACK_SPEECH_ARGS ?? "--demo").split(/\s+/).filter(Boolean);
  const child: ChildProcess = spawn(bin, ["--port", String(opts.port), ...extra], { stdio: ["ignore", "pipe", "pipe"] });
  for (const stream of [child.stdout!, child.stderr!]) {
    createInterface({ input: stream }).on("line", (l) => opts.log(`[speech] ${l}`));
  }
  const exited = new Promise<void>((res) => child.once("exit", () => res()));
  child.once("exit", (code, signal) => opts.log(`[speech] exited (${signal ?? code})`));
  await new Promise<void>((res, rej) => {
    child.once("spawn", () => res());
    child.once("error", rej);
  });
  return {
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}
