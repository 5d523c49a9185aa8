import { spawn } from "node:child_process";
import { chownSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export type Runtime = "javascript" | "python";

export interface RunRequest {
  runtime: Runtime;
  source: Buffer;
  stdin: Buffer;
  cpuSeconds: number;
  wallSeconds: number;
  memoryKb: number;
  /** Cap on stdout and on stderr, each. */
  outputBytes: number;
}

export interface RunResult {
  stdout: Buffer;
  stderr: Buffer;
  exitCode: number | null;
  signal: number | null;
  cpuTime: number;
  wallTime: number;
  memoryKb: number | null;
  outcome: "exited" | "signalled" | "cpu-limit" | "wall-limit" | "output-limit" | "sandbox-failed";
}

const SANDBOX = resolve(dirname(fileURLToPath(import.meta.url)), "sandbox.py");
// Debian's interpreter: reachable for the unprivileged user the programs run as.
export const PYTHON = "/usr/bin/python3";
const NOBODY = 65534;
const SIGXCPU = 24;
const SIGKILL = 9;

export async function runProgram(req: RunRequest): Promise<RunResult> {
  const dir = mkdtempSync(join(tmpdir(), "devstack-run-"));
  const asRoot = process.getuid?.() === 0;
  try {
    const file = join(dir, req.runtime === "javascript" ? "script.js" : "script.py");
    writeFileSync(file, req.source, { mode: 0o644 });
    if (asRoot) chownSync(dir, NOBODY, NOBODY);
    const memMb = Math.max(16, Math.floor(req.memoryKb / 1024));
    const argv =
      req.runtime === "javascript"
        ? // V8 reserves far more address space than it uses, so its heap is capped instead.
          [process.execPath, `--max-old-space-size=${memMb}`, file]
        : [PYTHON, "-I", file];
    const job = {
      argv,
      cwd: dir,
      cpu: Math.ceil(req.cpuSeconds),
      fsize: 1 << 20,
      as: req.runtime === "python" ? req.memoryKb * 1024 : null,
      uid: asRoot ? NOBODY : null,
      nproc: 64,
      env: { PATH: "/usr/bin:/bin", HOME: dir, LANG: "C.UTF-8", PYTHONDONTWRITEBYTECODE: "1" },
    };
    return await supervise(job, req);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function supervise(job: object, req: RunRequest): Promise<RunResult> {
  return new Promise((resolvePromise, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(PYTHON, ["-I", SANDBOX, JSON.stringify(job)], {
      stdio: ["pipe", "pipe", "pipe", "pipe"],
      detached: true, // its own process group, so the whole tree can be ended at once
      env: {},
    });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    const report: Buffer[] = [];
    let outLen = 0;
    let errLen = 0;
    let limit: RunResult["outcome"] | undefined;
    const killGroup = (why: RunResult["outcome"]) => {
      limit ??= why;
      try {
        process.kill(-child.pid!, "SIGKILL");
      } catch {
        /* already gone */
      }
    };
    const wall = setTimeout(() => killGroup("wall-limit"), req.wallSeconds * 1000);
    child.stdout!.on("data", (c: Buffer) => {
      if (outLen + c.length > req.outputBytes) {
        out.push(c.subarray(0, req.outputBytes - outLen));
        outLen = req.outputBytes;
        return killGroup("output-limit");
      }
      out.push(c);
      outLen += c.length;
    });
    child.stderr!.on("data", (c: Buffer) => {
      if (errLen + c.length > req.outputBytes) {
        err.push(c.subarray(0, req.outputBytes - errLen));
        errLen = req.outputBytes;
        return killGroup("output-limit");
      }
      err.push(c);
      errLen += c.length;
    });
    (child.stdio[3] as NodeJS.ReadableStream).on("data", (c: Buffer) => report.push(c));
    child.stdin!.on("error", () => {}); // a program that exits without reading its input
    child.stdin!.end(req.stdin);
    child.on("error", (e) => {
      clearTimeout(wall);
      reject(e);
    });
    child.on("close", (launcherCode) => {
      clearTimeout(wall);
      const wallTime = Number(process.hrtime.bigint() - started) / 1e9;
      let r: { exit_code: number | null; signal: number | null; cpu_time: number; max_rss_kb: number } | undefined;
      try {
        r = JSON.parse(Buffer.concat(report).toString("utf8"));
      } catch {
        r = undefined;
      }
      const base = { stdout: Buffer.concat(out), stderr: Buffer.concat(err), wallTime };
      if (!r) {
        // Killed together with the launcher (a limit), or the launcher itself failed.
        return resolvePromise({ ...base, exitCode: null, signal: null, cpuTime: 0, memoryKb: null, outcome: limit ?? "sandbox-failed" });
      }
      let outcome: RunResult["outcome"] = r.signal !== null ? "signalled" : "exited";
      if (limit) outcome = limit;
      else if (r.exit_code === 125 && base.stderr.toString().startsWith("sandbox:")) outcome = "sandbox-failed";
      else if (r.signal === SIGXCPU || (r.signal === SIGKILL && r.cpu_time >= job_cpu(job))) outcome = "cpu-limit";
      resolvePromise({ ...base, exitCode: r.exit_code, signal: r.signal, cpuTime: r.cpu_time, memoryKb: r.max_rss_kb, outcome });
      void launcherCode;
    });
  });
}

const job_cpu = (job: object) => (job as { cpu: number }).cpu;
