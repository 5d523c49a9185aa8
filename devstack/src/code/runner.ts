import { spawn } from "node:child_process";
import { closeSync, existsSync, lstatSync, mkdtempSync, openSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { MemoryCgroup } from "./memoryCgroup.ts";

export type Runtime = "javascript" | "python";

export interface RunRequest {
  runtime: Runtime;
  source: Buffer;
  stdin: Buffer;
  cpuSeconds: number;
  wallSeconds: number;
  memoryKb: number;
  stackKb: number;
  /** Largest file the program may write, its stdout and stderr included (they are files, as in the real service). */
  fileSizeKb: number;
  /** Processes and threads, counted inside the run's own user namespace. */
  processes: number;
}

export interface RunResult {
  stdout: Buffer;
  stderr: Buffer;
  exitCode: number | null;
  signal: number | null;
  cpuTime: number;
  wallTime: number;
  memoryKb: number | null;
  outcome: "exited" | "signalled" | "cpu-limit" | "wall-limit" | "memory-limit" | "sandbox-failed";
  /** "run": one limit for all the run's processes together; "process": each process on its own. */
  memoryScope: "run" | "process";
}

const SUPERVISOR = resolve(dirname(fileURLToPath(import.meta.url)), "sandbox.py");
// Debian's interpreter; it also runs the supervisor inside every sandbox.
export const PYTHON = "/usr/bin/python3";
export const BWRAP = "/usr/bin/bwrap";
const SETPRIV = "/usr/bin/setpriv";
const SH = "/bin/sh";
const NOBODY = 65534;
const SIGXCPU = 24;
const SIGKILL = 9;
// Without a memory cgroup only address space can be limited, per process. Node maps about
// 710 MiB before running a line (V8's reservations, malloc arenas of its threads); this much on
// top of the limit lets it start and allocate close to the limit, and no further.
const NODE_RESERVED_ADDRESS_SPACE = 1024 ** 3;
// Each of the run's two tmpfs mounts; without a cap a program fills the host's memory with files.
export const TMPFS_BYTES = 32 * 1024 ** 2;

/** What the sandbox shows of the host: the runtimes' files, read-only, and nothing else. */
function hostView(runtimeBinary: string): string[] {
  const args = ["--ro-bind", "/usr", "/usr"];
  for (const top of ["/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"]) {
    let st;
    try {
      st = lstatSync(top);
    } catch {
      continue;
    }
    // Merged-/usr systems link these into /usr; older layouts have real directories.
    args.push(...(st.isSymbolicLink() ? ["--symlink", readlinkSync(top), top] : ["--ro-bind", top, top]));
  }
  if (existsSync("/etc/alternatives")) args.push("--ro-bind", "/etc/alternatives", "/etc/alternatives");
  const real = realpathSync(runtimeBinary);
  if (!real.startsWith("/usr/")) args.push("--ro-bind", real, runtimeBinary);
  return args;
}

export async function runProgram(req: RunRequest): Promise<RunResult> {
  // Private to the stack's user: the program sees none of it, it only gets open descriptors.
  const dir = mkdtempSync(join(tmpdir(), "devstack-run-"));
  const fds: number[] = [];
  const open = (name: string, flags: string, data?: Buffer) => {
    const path = join(dir, name);
    if (data) writeFileSync(path, data, { mode: 0o600 });
    const fd = openSync(path, flags, 0o600);
    fds.push(fd);
    return fd;
  };
  const cgroup = MemoryCgroup.create(req.memoryKb * 1024);
  try {
    const js = req.runtime === "javascript";
    const binary = js ? process.execPath : PYTHON;
    const script = js ? "/box/script.js" : "/box/script.py";
    const memMb = Math.max(16, Math.floor(req.memoryKb / 1024));
    const job = {
      argv: js ? [binary, `--max-old-space-size=${memMb}`, script] : [PYTHON, "-I", script],
      cwd: "/box",
      env: { PATH: "/usr/local/bin:/usr/bin:/bin", HOME: "/tmp", LANG: "C.UTF-8" },
      limits: {
        RLIMIT_CPU: [Math.ceil(req.cpuSeconds), Math.ceil(req.cpuSeconds) + 1],
        // The cgroup holds memory for the whole run; address space would only stop runtimes early.
        ...(cgroup ? {} : { RLIMIT_AS: req.memoryKb * 1024 + (js ? NODE_RESERVED_ADDRESS_SPACE : 0) }),
        RLIMIT_STACK: req.stackKb * 1024,
        RLIMIT_FSIZE: req.fileSizeKb * 1024,
        RLIMIT_NPROC: req.processes,
        RLIMIT_CORE: 0,
      },
    };
    const stdio = [
      open("stdin", "r", req.stdin),
      open("stdout", "w"),
      open("stderr", "w"),
      "pipe" as const, // fd 3: the supervisor's report
      open("supervisor", "r", readFileSync(SUPERVISOR)),
      open("source", "r", req.source),
    ];
    const bwrap = [
      "--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--unshare-cgroup-try",
      "--disable-userns",
      "--die-with-parent", "--new-session", "--as-pid-1",
      ...hostView(binary),
      "--proc", "/proc",
      "--dev", "/dev",
      "--size", String(TMPFS_BYTES), "--tmpfs", "/tmp",
      "--size", String(TMPFS_BYTES), "--tmpfs", "/box",
      "--ro-bind-data", "4", "/sandbox.py",
      "--file", "5", script,
      "--chdir", "/box",
      "--", PYTHON, "-I", "-S", "/sandbox.py", JSON.stringify(job),
    ];
    // As root the run starts as nobody: a process limit does not hold for root, and the
    // program must not own anything on the host.
    const asRoot = process.getuid?.() === 0;
    let [cmd, args] = asRoot
      ? [SETPRIV, [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, "--clear-groups", "--", BWRAP, ...bwrap]]
      : [BWRAP, bwrap];
    // The first process joins the cgroup before it starts anything, so every later one is born in it.
    if (cgroup) [cmd, args] = [SH, ["-c", 'echo $$ > "$1" && shift && exec "$@"', "sh", cgroup.procsFile, cmd, ...args]];
    const r = await supervise(cmd, args, stdio, req, () => ({
      stdout: readFileSync(join(dir, "stdout")),
      stderr: readFileSync(join(dir, "stderr")),
    }));
    if (!cgroup) return { ...r, memoryScope: "process" };
    // Whatever else the run's end looked like, the kernel took memory back from it.
    const outOfMemory = r.outcome !== "wall-limit" && cgroup.oomKilled();
    return { ...r, outcome: outOfMemory ? "memory-limit" : r.outcome, memoryKb: cgroup.peakKb() ?? r.memoryKb, memoryScope: "run" };
  } finally {
    for (const fd of fds) closeSync(fd);
    rmSync(dir, { recursive: true, force: true });
    await cgroup?.remove();
  }
}

type Report = { exit_code: number | null; signal: number | null; cpu_time: number; max_rss_kb: number };

function supervise(
  cmd: string,
  args: string[],
  stdio: (number | "pipe")[],
  req: RunRequest,
  outputs: () => { stdout: Buffer; stderr: Buffer },
): Promise<Omit<RunResult, "memoryScope">> {
  return new Promise((resolvePromise) => {
    const started = process.hrtime.bigint();
    const child = spawn(cmd, args, { stdio, env: {} });
    const report: Buffer[] = [];
    let wallHit = false;
    // Ending bubblewrap ends the sandbox's PID 1 (die-with-parent), and with it the whole namespace.
    const wall = setTimeout(() => {
      wallHit = true;
      child.kill("SIGKILL");
    }, req.wallSeconds * 1000);
    child.stdio[3]!.on("data", (c: Buffer) => report.push(c));
    let settled = false;
    child.on("error", (e) => {
      // No bubblewrap (or setpriv) to start: the run fails like any sandbox that cannot be built.
      clearTimeout(wall);
      if (settled) return;
      settled = true;
      resolvePromise({
        stdout: Buffer.alloc(0),
        stderr: Buffer.from(`cannot start ${cmd}: ${e.message}`),
        exitCode: null,
        signal: null,
        cpuTime: 0,
        wallTime: Number(process.hrtime.bigint() - started) / 1e9,
        memoryKb: null,
        outcome: "sandbox-failed",
      });
    });
    child.on("close", () => {
      clearTimeout(wall);
      if (settled) return;
      settled = true;
      const wallTime = Number(process.hrtime.bigint() - started) / 1e9;
      let r: Report | undefined;
      try {
        r = JSON.parse(Buffer.concat(report).toString("utf8"));
      } catch {
        r = undefined;
      }
      const base = { ...outputs(), wallTime };
      if (!r) {
        // Killed at the wall limit, or bubblewrap could not build the sandbox (its reason is on stderr).
        return resolvePromise({ ...base, exitCode: null, signal: null, cpuTime: 0, memoryKb: null, outcome: wallHit ? "wall-limit" : "sandbox-failed" });
      }
      let outcome: RunResult["outcome"] = r.signal !== null ? "signalled" : "exited";
      if (wallHit) outcome = "wall-limit";
      else if (r.exit_code === 125 && base.stderr.toString().startsWith("sandbox:")) outcome = "sandbox-failed";
      else if (r.signal === SIGXCPU || (r.signal === SIGKILL && r.cpu_time >= Math.ceil(req.cpuSeconds))) outcome = "cpu-limit";
      resolvePromise({ ...base, exitCode: r.exit_code, signal: r.signal, cpuTime: r.cpu_time, memoryKb: r.max_rss_kb, outcome });
    });
  });
}
