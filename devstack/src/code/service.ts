import { execFileSync } from "node:child_process";
import { randomUUID, timingSafeEqual } from "node:crypto";
import { createService, HttpError, type Ctx, type Reply } from "../http.ts";
import { PYTHON, runProgram, type RunResult, type Runtime } from "./runner.ts";

// The language list of the public Judge0 CE seed; only the two runtimes present here really run.
const SEED: [number, string][] = [
  [45, "Assembly (NASM 2.14.02)"], [46, "Bash (5.0.0)"], [47, "Basic (FBC 1.07.1)"], [75, "C (Clang 7.0.1)"],
  [48, "C (GCC 7.4.0)"], [49, "C (GCC 8.3.0)"], [50, "C (GCC 9.2.0)"], [51, "C# (Mono 6.6.0.161)"],
  [76, "C++ (Clang 7.0.1)"], [52, "C++ (GCC 7.4.0)"], [53, "C++ (GCC 8.3.0)"], [54, "C++ (GCC 9.2.0)"],
  [77, "COBOL (GnuCOBOL 2.2)"], [86, "Clojure (1.10.1)"], [55, "Common Lisp (SBCL 2.0.0)"], [56, "D (DMD 2.089.1)"],
  [57, "Elixir (1.9.4)"], [58, "Erlang (OTP 22.2)"], [44, "Executable"], [87, "F# (.NET Core SDK 3.1.202)"],
  [59, "Fortran (GFortran 9.2.0)"], [60, "Go (1.13.5)"], [88, "Groovy (3.0.3)"], [61, "Haskell (GHC 8.8.1)"],
  [62, "Java (OpenJDK 13.0.1)"], [63, "JavaScript (Node.js 12.14.0)"], [78, "Kotlin (1.3.70)"], [64, "Lua (5.3.5)"],
  [89, "Multi-file program"], [65, "OCaml (4.09.0)"], [79, "Objective-C (Clang 7.0.1)"], [66, "Octave (5.1.0)"],
  [68, "PHP (7.4.1)"], [67, "Pascal (FPC 3.0.4)"], [85, "Perl (5.28.1)"], [43, "Plain Text"],
  [69, "Prolog (GNU Prolog 1.4.5)"], [70, "Python (2.7.17)"], [71, "Python (3.8.1)"], [80, "R (4.0.0)"],
  [72, "Ruby (2.7.0)"], [73, "Rust (1.40.0)"], [82, "SQL (SQLite 3.27.2)"], [81, "Scala (2.13.2)"],
  [83, "Swift (5.2.3)"], [74, "TypeScript (3.7.4)"], [84, "Visual Basic.Net (vbnc 0.0.0.5943)"],
];

const STATUS: Record<number, string> = {
  1: "In Queue", 2: "Processing", 3: "Accepted", 4: "Wrong Answer", 5: "Time Limit Exceeded", 6: "Compilation Error",
  7: "Runtime Error (SIGSEGV)", 8: "Runtime Error (SIGXFSZ)", 9: "Runtime Error (SIGFPE)", 10: "Runtime Error (SIGABRT)",
  11: "Runtime Error (NZEC)", 12: "Runtime Error (Other)", 13: "Internal Error", 14: "Exec Format Error",
};

const DEFAULT_FIELDS = ["token", "time", "memory", "stdout", "stderr", "compile_output", "message", "status"];
const TEXT_FIELDS = new Set(["stdout", "stderr", "compile_output", "message", "source_code", "stdin", "expected_output"]);
const ALL_FIELDS = [
  "source_code", "language_id", "stdin", "expected_output", "stdout", "status_id", "created_at", "finished_at", "time",
  "memory", "stderr", "token", "number_of_runs", "cpu_time_limit", "cpu_extra_time", "wall_time_limit", "memory_limit",
  "stack_limit", "max_processes_and_or_threads", "enable_per_process_and_thread_time_limit",
  "enable_per_process_and_thread_memory_limit", "max_file_size", "compile_output", "exit_code", "exit_signal", "message",
  "wall_time", "compiler_options", "command_line_arguments", "redirect_stderr_to_stdout", "callback_url",
  "additional_files", "enable_network", "status", "language",
];
const MAX_RUNNING = 2;
const MAX_QUEUED = 20;
const MAX_KEPT = 500;
// Each stream may hold up to max_file_size: the oldest results go first once they add up to this.
const KEPT_OUTPUT_BYTES = 64 << 20;

type Submission = Record<string, unknown>;
type Limits = { cpu: number; wall: number; memory: number; stack: number; processes: number; fileSize: number };

/** Ruby's encode64, as the service answers: a line feed after every 60 characters and at the end. */
export function rubyBase64(data: Buffer): string {
  const b64 = data.toString("base64");
  let out = "";
  for (let i = 0; i < b64.length; i += 60) out += b64.slice(i, i + 60) + "\n";
  return out;
}

function decodeInput(field: string, value: unknown, base64: boolean): Buffer | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw new HttpError(422, { [field]: ["must be a string"] });
  if (!base64) return Buffer.from(value, "utf8");
  const compact = value.replace(/\s+/g, "");
  if (compact.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(compact)) throw new HttpError(422, { [field]: ["is not valid Base64"] });
  return Buffer.from(compact, "base64");
}

function limitParam(body: Record<string, unknown>, field: string, def: number, min: number, max: number): number {
  const v = body[field];
  if (v === undefined || v === null) return def;
  const n = Number(v);
  if (!Number.isFinite(n)) throw new HttpError(422, { [field]: ["is not a number"] });
  if (n > max) throw new HttpError(422, { [field]: [`must be less than or equal to ${max.toFixed(1)}`] });
  if (n < min) throw new HttpError(422, { [field]: [`must be greater than or equal to ${min.toFixed(1)}`] });
  return n;
}

// The sandbox's own wording for how a run ended, as the real service passes it on.
function statusOf(r: RunResult, expected: Buffer | null): { id: number; message: string | null } {
  switch (r.outcome) {
    case "wall-limit":
      return { id: 5, message: "Time limit exceeded (wall clock)" };
    case "cpu-limit":
      return { id: 5, message: "Time limit exceeded" };
    case "memory-limit":
      // The service has no status of its own for this: an out-of-memory kill is a runtime error.
      return { id: 12, message: "Memory limit exceeded" };
    case "sandbox-failed":
      return { id: 13, message: r.stderr.toString("utf8").trim() || "The sandbox could not start the program" };
    case "signalled": {
      // SIGXFSZ (25) is how an output past max_file_size ends a program that does not handle it.
      const bySignal: Record<number, number> = { 11: 7, 25: 8, 8: 9, 6: 10 };
      return { id: bySignal[r.signal!] ?? 12, message: `Caught fatal signal ${r.signal}` };
    }
    default:
      if (r.exitCode !== 0) return { id: 11, message: `Exited with error status ${r.exitCode}` };
      if (expected !== null) {
        const norm = (b: Buffer) => b.toString("utf8").split("\n").map((l) => l.trimEnd()).join("\n").replace(/\n+$/, "");
        return { id: norm(r.stdout) === norm(expected) ? 3 : 4, message: null };
      }
      return { id: 3, message: null };
  }
}

export function codeService(opts: { origins: Set<string>; host: string; key: string; env: NodeJS.ProcessEnv; log?: (l: string) => void }) {
  let pythonVersion = "3";
  try {
    pythonVersion = execFileSync(PYTHON, ["-c", "import platform; print(platform.python_version())"], { encoding: "utf8" }).trim();
  } catch {
    /* the name then says only "3" */
  }
  // The two that run carry the versions present here; the ids stay those clients look for.
  const runtimes = new Map<number, { runtime: Runtime; name: string }>([
    [63, { runtime: "javascript", name: `JavaScript (Node.js ${process.versions.node})` }],
    [71, { runtime: "python", name: `Python (${pythonVersion})` }],
  ]);
  const languages = SEED.map(([id, name]) => ({ id, name: runtimes.get(id)?.name ?? name })).sort((a, b) => a.name.localeCompare(b.name));
  const nameOf = new Map(languages.map((l) => [l.id, l.name]));
  const submissions = new Map<string, Submission>();
  const hooks = { rateLimitNext: 0 };
  let running = 0;
  const waiting: (() => void)[] = [];

  function checkGateway(ctx: Ctx) {
    const key = Buffer.from(String(ctx.req.headers["x-rapidapi-key"] ?? ""));
    const want = Buffer.from(opts.key);
    if (key.length !== want.length || !timingSafeEqual(key, want)) {
      throw new HttpError(401, { message: "Invalid API key. Go to https://docs.rapidapi.com/docs/keys for more info." });
    }
    if (ctx.req.headers["x-rapidapi-host"] !== opts.host) throw new HttpError(403, { message: "The x-rapidapi-host header does not name this API." });
    if (hooks.rateLimitNext > 0) {
      hooks.rateLimitNext -= 1;
      throw new HttpError(429, { message: "Too many requests" });
    }
  }

  function fieldsOf(url: URL): string[] {
    const raw = url.searchParams.get("fields");
    if (raw === null || raw === "") return DEFAULT_FIELDS;
    if (raw === "*") return ALL_FIELDS;
    const list = raw.split(",").map((f) => f.trim());
    const bad = list.filter((f) => !ALL_FIELDS.includes(f));
    if (bad.length) throw new HttpError(400, { error: `invalid fields: [${bad.join(", ")}]` });
    return list;
  }

  function render(s: Submission, fields: string[], base64: boolean) {
    const out: Record<string, unknown> = {};
    for (const f of fields) {
      const v = s[f];
      out[f] = TEXT_FIELDS.has(f) && Buffer.isBuffer(v) ? (v.length === 0 ? null : base64 ? rubyBase64(v) : v.toString("utf8")) : (v ?? null);
    }
    return out;
  }

  function keep(token: string, s: Submission) {
    const bytes = (v: Submission) => ((v.stdout as Buffer | undefined)?.length ?? 0) + ((v.stderr as Buffer | undefined)?.length ?? 0);
    let total = 0;
    for (const v of submissions.values()) total += bytes(v);
    for (const [k, v] of submissions) {
      if (submissions.size < MAX_KEPT && total <= KEPT_OUTPUT_BYTES) break;
      total -= bytes(v);
      submissions.delete(k);
    }
    submissions.set(token, s);
  }

  async function slot(): Promise<void> {
    if (running < MAX_RUNNING) {
      running++;
      return;
    }
    if (waiting.length >= MAX_QUEUED) throw new HttpError(503, { error: "queue is full" });
    await new Promise<void>((r) => waiting.push(r));
  }
  const release = () => {
    const next = waiting.shift();
    if (next) next();
    else running--;
  };

  async function execute(s: Submission, runtime: Runtime | undefined, limits: Limits) {
    const setStatus = (id: number) => Object.assign(s, { status_id: id, status: { id, description: STATUS[id] } });
    if (!runtime) {
      Object.assign(s, { message: Buffer.from(`${nameOf.get(s.language_id as number)} is not available in the dev stack; JavaScript and Python run here`) });
      setStatus(13);
      s.finished_at = new Date().toISOString();
      return;
    }
    await slot();
    setStatus(2);
    try {
      const r = await runProgram({
        runtime,
        source: s.source_code as Buffer,
        stdin: (s.stdin as Buffer | null) ?? Buffer.alloc(0),
        cpuSeconds: limits.cpu,
        wallSeconds: limits.wall,
        memoryKb: limits.memory,
        stackKb: limits.stack,
        fileSizeKb: limits.fileSize,
        processes: limits.processes,
      });
      const st = statusOf(r, s.expected_output as Buffer | null);
      setStatus(st.id);
      Object.assign(s, {
        stdout: r.stdout,
        stderr: st.id === 13 ? Buffer.alloc(0) : r.stderr,
        message: st.message === null ? null : Buffer.from(st.message),
        exit_code: r.exitCode,
        exit_signal: r.signal,
        time: r.cpuTime.toFixed(3),
        wall_time: r.wallTime.toFixed(3),
        memory: r.memoryKb,
        enable_per_process_and_thread_memory_limit: r.memoryScope === "process",
        finished_at: new Date().toISOString(),
      });
    } finally {
      release();
    }
  }

  async function submit(ctx: Ctx): Promise<Reply> {
    checkGateway(ctx);
    const base64 = ctx.url.searchParams.get("base64_encoded") === "true";
    const wait = ctx.url.searchParams.get("wait") === "true";
    const fields = fieldsOf(ctx.url);
    const body = await ctx.json<Record<string, unknown>>();
    if (body.language_id === undefined || body.language_id === null || body.language_id === "") throw new HttpError(422, { language_id: ["can't be blank"] });
    const languageId = Number(body.language_id);
    if (!Number.isInteger(languageId) || !nameOf.has(languageId)) {
      throw new HttpError(422, { language_id: [`language with id ${body.language_id} doesn't exist`] });
    }
    const source = decodeInput("source_code", body.source_code, base64);
    if (!source || source.length === 0) throw new HttpError(422, { source_code: ["can't be blank"] });
    const limits = {
      cpu: limitParam(body, "cpu_time_limit", 5, 0, 15),
      wall: limitParam(body, "wall_time_limit", 10, 1, 20),
      memory: limitParam(body, "memory_limit", 128000, 2048, 512000),
      stack: Math.floor(limitParam(body, "stack_limit", 64000, 0, 128000)),
      processes: Math.floor(limitParam(body, "max_processes_and_or_threads", 60, 1, 120)),
      fileSize: Math.floor(limitParam(body, "max_file_size", 1024, 0, 4096)),
    };
    const token = randomUUID();
    const s: Submission = {
      token,
      source_code: source,
      language_id: languageId,
      language: { id: languageId, name: nameOf.get(languageId) },
      stdin: decodeInput("stdin", body.stdin, base64),
      expected_output: decodeInput("expected_output", body.expected_output, base64),
      status_id: 1,
      status: { id: 1, description: STATUS[1] },
      created_at: new Date().toISOString(),
      finished_at: null,
      number_of_runs: 1,
      cpu_time_limit: limits.cpu.toFixed(1),
      cpu_extra_time: "1.0",
      wall_time_limit: limits.wall.toFixed(1),
      memory_limit: limits.memory,
      stack_limit: limits.stack,
      max_processes_and_or_threads: limits.processes,
      max_file_size: limits.fileSize,
      enable_per_process_and_thread_time_limit: false,
      enable_per_process_and_thread_memory_limit: false,
      redirect_stderr_to_stdout: false,
      enable_network: false,
      compile_output: null,
      compiler_options: null,
      command_line_arguments: null,
      callback_url: null,
      additional_files: null,
    };
    keep(token, s);
    const run = execute(s, runtimes.get(languageId)?.runtime, limits);
    if (!wait) {
      run.catch((e) => console.error("[code] run failed:", e));
      return { status: 201, body: { token } };
    }
    await run;
    return { status: 201, body: render(s, fields, base64) };
  }

  const server = createService({
    name: "code",
    origins: opts.origins,
    allowHeaders: ["content-type", "x-rapidapi-key", "x-rapidapi-host"],
    log: opts.log,
    routes: [
      {
        method: "GET",
        path: "/languages",
        handler: (ctx) => {
          checkGateway(ctx);
          return { body: languages };
        },
      },
      { method: "POST", path: "/submissions", handler: submit },
      {
        method: "GET",
        path: "/submissions/",
        prefix: true,
        handler: (ctx) => {
          checkGateway(ctx);
          const s = submissions.get(ctx.url.pathname.slice("/submissions/".length));
          if (!s) throw new HttpError(404, { error: "Not found" });
          return { body: render(s, fieldsOf(ctx.url), ctx.url.searchParams.get("base64_encoded") === "true") };
        },
      },
      {
        method: "POST",
        path: "/__devstack/code-hooks",
        handler: async (ctx) => {
          const b = await ctx.json<{ rateLimitNext?: unknown }>();
          if (Number.isInteger(b.rateLimitNext) && (b.rateLimitNext as number) >= 0) hooks.rateLimitNext = b.rateLimitNext as number;
          return { body: hooks };
        },
      },
    ],
  });
  return server;
}
