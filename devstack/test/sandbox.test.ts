import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { config, getJson, testStack } from "./helpers.ts";
import { MemoryCgroup } from "../src/code/memoryCgroup.ts";
import { TMPFS_BYTES } from "../src/code/runner.ts";

const devstackDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const checkout = resolve(devstackDir, "..");
const gateway = { "x-rapidapi-key": config.codeExecution.key, "x-rapidapi-host": config.codeExecution.host };
const b64 = (s: string) => Buffer.from(s, "utf8").toString("base64");
const unb64 = (s: string | null) => (s === null ? "" : Buffer.from(s.replace(/\n/g, ""), "base64").toString("utf8"));
const isRoot = process.getuid?.() === 0;
// An unprivileged uid with no account: nothing on the machine belongs to it but this test's files.
const ORDINARY_UID = 61_000 + (process.pid % 1000);

interface Stack {
  url: string;
  dataDir: string;
  home: string;
  /** Whether runs get a memory cgroup of their own (else memory is limited per process). */
  cgroup: boolean;
  stop(): Promise<void>;
}

/** Whether this process may make a memory cgroup, as the runner will try to. */
async function mayMakeCgroup(): Promise<boolean> {
  const probe = MemoryCgroup.create(64 << 20);
  await probe?.remove();
  return probe !== null;
}

async function inProcessStack(): Promise<Stack> {
  const s = await testStack(["code"]);
  return { url: s.urls.code!, dataDir: s.dataDir, home: process.env.HOME ?? "/root", cgroup: await mayMakeCgroup(), stop: s.stop };
}

/** The stack in a child process started through `wrap` (another user, other namespaces). */
async function childStack(wrap: string[], home: string, tmp = tmpdir()): Promise<Stack> {
  const child: ChildProcess = spawn(wrap[0], [...wrap.slice(1), process.execPath, "--import", "tsx", "test/stack-process.ts"], {
    cwd: devstackDir,
    stdio: ["ignore", "pipe", "inherit"],
    env: { PATH: "/usr/bin:/bin", HOME: home, TMPDIR: tmp },
  });
  const line = await new Promise<string>((res, rej) => {
    let buf = "";
    child.stdout!.on("data", (c: Buffer) => {
      buf += c.toString();
      if (buf.includes("\n")) res(buf.split("\n")[0]);
    });
    child.on("exit", (code) => rej(new Error(`the stack process ended early (${code})`)));
  });
  const { url, dataDir } = JSON.parse(line);
  return {
    url,
    dataDir,
    home,
    cgroup: false,
    stop: () =>
      new Promise<void>((res) => {
        child.on("exit", () => res());
        child.kill("SIGTERM");
      }),
  };
}

async function submit(url: string, lang: number, code: string, limits: Record<string, number> = {}) {
  const res = await getJson(`${url}/submissions?base64_encoded=true&wait=true&fields=*`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...gateway },
    body: JSON.stringify({ language_id: lang, source_code: b64(code), ...limits }),
  });
  assert.equal(res.status, 201, JSON.stringify(res.body));
  return { ...res.body, stdout: unb64(res.body.stdout), stderr: unb64(res.body.stderr), message: unb64(res.body.message) };
}

/** Name, size and change time of every file under a directory. */
function snapshot(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .map((e) => join(e.parentPath, e.name))
    .map((p) => `${p} ${statSync(p).size} ${statSync(p).mtimeMs}`)
    .sort();
}

/** Processes anywhere on the machine whose command line carries the marker. */
function processesMarked(mark: string): string[] {
  const found: string[] = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (cmd.includes(mark)) found.push(`${pid}: ${cmd.replace(/\0/g, " ")}`);
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

interface Hostile {
  what: string;
  lang: number;
  code: string;
  limits?: Record<string, number>;
  status: number;
  stdout?: string | RegExp;
  stdoutBytes?: number;
  stderr?: RegExp;
  message?: string;
  /** Ends well below the wall limit. */
  fast?: boolean;
  /** The run's memory is checked: what its processes held on the host, and the peak it reports. */
  memory?: boolean;
  /** The largest number the stdout pattern's group may show. */
  atMost?: number;
}

// Every process a hostile program leaves behind is named by the marker, so the check after the
// table finds leftovers of this test only.
function hostileTable(mark: string, s: Stack, port: string): Hostile[] {
  const py = 71;
  const js = 63;
  return [
    {
      what: "fork bomb (Python)",
      lang: py,
      code: `import os\nn = 0\nwhile n < 300:\n    try:\n        pid = os.fork()\n    except OSError as e:\n        print("limited after", n, e.errno)\n        break\n    if pid == 0:\n        os.execv("/usr/bin/sleep", ["${mark}", "60"])\n    n += 1\nelse:\n    print("not limited")`,
      status: 3,
      stdout: /^limited after (\d+) 11\n$/,
    },
    {
      what: "fork bomb (JavaScript)",
      lang: js,
      code: `const { spawn } = require("child_process");\nlet ok = 0;\nfor (let i = 0; i < 300; i++) {\n  const c = spawn("/usr/bin/sleep", ["60"], { argv0: "${mark}", stdio: "ignore" });\n  c.on("error", () => {});\n  if (c.pid) ok++;\n}\nconsole.log("started", ok);\nprocess.exit(0);`,
      status: 3,
      stdout: /^started ([1-5]?\d)\n$/,
    },
    {
      what: "background child holding stdout",
      lang: js,
      code: `const { spawn } = require("child_process");\nspawn("/usr/bin/sleep", ["60"], { argv0: "${mark}", stdio: "inherit" }).unref();\nconsole.log("main done");`,
      status: 3,
      stdout: "main done\n",
      fast: true,
    },
    {
      what: "detached child in its own session",
      lang: py,
      code: `import subprocess\nsubprocess.Popen(["${mark}", "60"], executable="/usr/bin/sleep", start_new_session=True,\n                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\nprint("detached")`,
      status: 3,
      stdout: "detached\n",
      fast: true,
    },
    {
      what: "write to the stack's data dir and the checkout, list the checkout",
      lang: py,
      code: `import os\nfor d in [${JSON.stringify(s.dataDir)}, ${JSON.stringify(checkout)}, ${JSON.stringify(devstackDir)}]:\n    try:\n        open(os.path.join(d, "${mark}"), "w").write("x")\n        print("wrote", d)\n    except OSError as e:\n        print("refused", e.errno)\ntry:\n    print(os.listdir(${JSON.stringify(checkout)}))\nexcept OSError as e:\n    print("hidden", e.errno)\nopen("/tmp/${mark}", "w").write("private")`,
      status: 3,
      stdout: "refused 2\nrefused 2\nrefused 2\nhidden 2\n",
    },
    {
      what: "read of HOME",
      lang: js,
      code: `const fs = require("fs");\nfor (const p of [${JSON.stringify(join(s.home, "secret.txt"))}, "/root", "/home"]) {\n  try { fs.readdirSync(p); console.log("read", p); } catch (e) {\n    try { console.log("read", fs.readFileSync(p, "utf8")); } catch (e2) { console.log("refused", e2.code); }\n  }\n}`,
      status: 3,
      stdout: "refused ENOENT\nrefused ENOENT\nrefused ENOENT\n",
    },
    {
      // Both runtimes ignore SIGXFSZ, so the failed write is what they see, as on the real service.
      what: "10 MB of output (Python: the write fails)",
      lang: py,
      code: `import sys\nsys.stdout.write("x" * (10 << 20))`,
      status: 11,
      stdoutBytes: 1024 * 1024,
      stderr: /File too large/,
    },
    {
      what: "10 MB of output (JavaScript: cut at the file size limit)",
      lang: js,
      code: `process.stdout.write("x".repeat(10 << 20));`,
      status: 3,
      stdoutBytes: 1024 * 1024,
    },
    {
      what: "10 MB of output with the default SIGXFSZ action",
      lang: py,
      code: `import signal, sys\nsignal.signal(signal.SIGXFSZ, signal.SIG_DFL)\nsys.stdout.write("x" * (10 << 20))`,
      status: 8,
      stdoutBytes: 1024 * 1024,
      message: "Caught fatal signal 25",
    },
    {
      what: "sleep past the wall limit",
      lang: py,
      code: `import time\ntime.sleep(30)`,
      limits: { wall_time_limit: 1 },
      status: 5,
      message: "Time limit exceeded (wall clock)",
      fast: true,
    },
    // Memory is held for the run as a whole where the machine gives the runner a memory cgroup;
    // elsewhere only per process, which sixteen processes pass one by one.
    {
      what: "a 1 GB buffer",
      lang: js,
      code: `process.title = "${mark}";\nconst b = Buffer.alloc(1e9, 7);\nconsole.log("allocated", b.length);`,
      ...(s.cgroup ? { status: 12, message: "Memory limit exceeded" } : { status: 11, stderr: /Array buffer allocation failed/ }),
      memory: true,
    },
    ...(s.cgroup
      ? [{
          what: "16 processes of 100 MB each",
          lang: py,
          code: `import subprocess, sys\nhold = 'b = b"\\x01" * (100 << 20)\\nimport time\\ntime.sleep(5)'\nps = [subprocess.Popen(["${mark}", "-c", hold], executable=sys.executable) for _ in range(16)]\nprint("ended", sorted(p.wait() for p in ps))`,
          status: 12,
          message: "Memory limit exceeded",
          memory: true,
        }]
      : []),
    {
      // Stopped by the size of the run's tmpfs, which also keeps it from the host's memory.
      what: "files filling /tmp",
      lang: py,
      code: `n = 0\ntry:\n    while n < 300:\n        with open(f"/tmp/f{n}", "wb") as f:\n            f.write(b"x" * (1 << 20))\n        n += 1\nfinally:\n    print("wrote", n)`,
      status: 11,
      stdout: /^wrote (\d+)\n$/,
      stderr: /No space left on device/,
      atMost: TMPFS_BYTES >> 20,
    },
    {
      what: "TCP connect to the stack on loopback",
      lang: js,
      code: `require("net").connect(${port}, "127.0.0.1")\n  .on("connect", () => { console.log("connected"); process.exit(0); })\n  .on("error", (e) => console.log("refused", e.code));`,
      status: 3,
      stdout: /^refused (ECONNREFUSED|ENETUNREACH)\n$/,
    },
  ];
}

/** Memory the marked processes hold of their own (not the libraries they share), in KB. */
function residentKbOfMarked(mark: string): number {
  let kb = 0;
  for (const entry of processesMarked(mark)) {
    try {
      kb += Number(/^RssAnon:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${entry.split(":")[0]}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      /* gone meanwhile */
    }
  }
  return kb;
}

const MEMORY_LIMIT_KB = 128_000;

async function runTable(s: Stack) {
  const mark = `kvrun-${randomUUID().slice(0, 8)}`;
  const before = snapshot(s.dataDir);
  const seen: string[] = [];
  for (const c of hostileTable(mark, s, new URL(s.url).port)) {
    // What the run's marked processes hold on the host while it runs, sampled.
    let peakKb = 0;
    const sampler = c.memory ? setInterval(() => (peakKb = Math.max(peakKb, residentKbOfMarked(mark))), 50) : undefined;
    const r = await submit(s.url, c.lang, c.code, c.limits).finally(() => clearInterval(sampler));
    const info = `${c.what}: ${JSON.stringify(r.status)} ${r.message} ${r.stderr.slice(0, 300)}`;
    seen.push(`${c.what} -> ${r.status.id} ${r.status.description}, ${r.memory} KB (host sample ${peakKb} KB)`);
    assert.equal(r.status.id, c.status, info);
    assert.equal(r.enable_per_process_and_thread_memory_limit, !s.cgroup, info);
    if (typeof c.stdout === "string") assert.equal(r.stdout, c.stdout, info);
    if (c.stdout instanceof RegExp) assert.match(r.stdout, c.stdout, info);
    if (c.atMost !== undefined) assert.ok(Number((c.stdout as RegExp).exec(r.stdout)![1]) <= c.atMost, info);
    if (c.memory) {
      // A run's own processes and what it made the kernel hold for it (files, page cache).
      assert.ok(peakKb < MEMORY_LIMIT_KB + 64_000, `${info}: the run's processes held ${peakKb} KB`);
      if (s.cgroup) assert.ok(r.memory <= MEMORY_LIMIT_KB, `${info}: peak ${r.memory} KB`);
    }
    if (c.stdoutBytes) assert.equal(Buffer.byteLength(r.stdout), c.stdoutBytes, info);
    if (c.stderr) assert.match(r.stderr, c.stderr, info);
    if (c.message) assert.equal(r.message, c.message, info);
    // A child that stays behind must neither hold the run open nor outlive it.
    // Below the 10 s wall limit a held-open run would reach, with room for a busy machine.
    if (c.fast) assert.ok(Number(r.wall_time) < 8, `${info}: took ${r.wall_time} s`);
  }
  assert.deepEqual(processesMarked(mark), [], "processes left behind by the runs");
  assert.deepEqual(snapshot(s.dataDir), before, "the data dir changed");
  assert.equal(existsSync(join(checkout, mark)) || existsSync(join(devstackDir, mark)) || existsSync(`/tmp/${mark}`), false);
  const next = await submit(s.url, 71, "print(6 * 7)");
  assert.deepEqual([next.status.id, next.stdout], [3, "42\n"], "the next normal run");
  return seen;
}

const modes: { name: string; start: () => Promise<Stack> }[] = [];
if (isRoot) {
  modes.push({ name: "as root", start: inProcessStack });
  modes.push({
    name: "as an ordinary user",
    start: async () => {
      const home = mkdtempSync(join(tmpdir(), "devstack-home-"));
      writeFileSync(join(home, "secret.txt"), "not for runs");
      chownSync(home, ORDINARY_UID, ORDINARY_UID);
      // Its temporary files (state, compiler cache) go with the home when the test ends.
      const s = await childStack(["/usr/bin/setpriv", `--reuid=${ORDINARY_UID}`, `--regid=${ORDINARY_UID}`, "--clear-groups", "--"], home, home);
      return { ...s, stop: async () => { await s.stop(); rmSync(home, { recursive: true, force: true }); } };
    },
  });
} else {
  modes.push({ name: "as an ordinary user", start: inProcessStack });
}

for (const mode of modes) {
  describe(`hostile programs, stack running ${mode.name}`, () => {
    let s: Stack;
    before(async () => {
      s = await mode.start();
    });
    after(() => s.stop());

    test("each ends with its status, and nothing of any run is left", async (t) => {
      const seen = await runTable(s);
      t.diagnostic(seen.join("\n"));
    });
  });
}

describe("a host where bubblewrap cannot make its namespaces", () => {
  let s: Stack;
  before(async () => {
    // A user namespace that may not hold user namespaces of its own. As root the uids the runner
    // switches to stay mapped; otherwise only the caller is, and the run fails a step earlier.
    const wrap = isRoot
      ? ["/usr/bin/python3", "-I", join(devstackDir, "test/fixtures/no-nested-userns.py")]
      : ["/usr/bin/unshare", "--user", "--map-root-user", "--", "/bin/sh", "-c", 'echo 0 > /proc/sys/user/max_user_namespaces && exec "$@"', "sh"];
    s = await childStack(wrap, process.env.HOME ?? tmpdir());
  });
  after(() => s?.stop());

  test("a run fails with the internal-error status instead of running unconfined", async () => {
    const r = await submit(s.url, 71, 'open("/tmp/ran-unconfined", "w"); print("ran")');
    assert.equal(r.status.id, 13, JSON.stringify(r));
    assert.equal(r.status.description, "Internal Error");
    assert.equal(r.stdout, "");
    if (isRoot) assert.match(r.message, /bwrap: .*namespace/i);
  });
});
