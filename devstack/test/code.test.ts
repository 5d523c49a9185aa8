import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { config, getJson, testStack } from "./helpers.ts";

const b64 = (s: string) => Buffer.from(s, "utf8").toString("base64");
const unb64 = (s: string | null) => (s === null ? null : Buffer.from(s.replace(/\n/g, ""), "base64").toString("utf8"));

describe("code execution", () => {
  let stack: Awaited<ReturnType<typeof testStack>>;
  const gateway = { "x-rapidapi-key": config.codeExecution.key, "x-rapidapi-host": config.codeExecution.host };

  before(async () => {
    stack = await testStack(["code"]);
  });
  after(() => stack.stop());

  async function submit(body: Record<string, unknown>, headers: Record<string, string> = gateway, query = "base64_encoded=true&wait=true&fields=*") {
    return getJson(`${stack.urls.code}/submissions?${query}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(body),
    });
  }

  test("programs run, and every way of ending maps to its status", async () => {
    const port = new URL(stack.urls.code!).port;
    const cases = [
      { what: "node prints", lang: 63, code: 'console.log("héllo " + (6 * 7))', status: 3, stdout: "héllo 42\n" },
      { what: "python echoes stdin", lang: 71, code: "import sys\nprint(sys.stdin.read().upper())", stdin: "abc", status: 3, stdout: "ABC\n" },
      { what: "an uncaught error", lang: 63, code: 'throw new Error("boom")', status: 11, stderr: /boom/, message: "Exited with error status 1" },
      { what: "a busy loop hits the CPU limit", lang: 71, code: "while True: pass", limits: { cpu_time_limit: 1 }, status: 5 },
      { what: "sleeping hits the wall-clock limit", lang: 71, code: "import time\ntime.sleep(30)", limits: { wall_time_limit: 1 }, status: 5 },
      { what: "output past max_file_size is cut", lang: 63, code: 'process.stdout.write("x".repeat(300000))', limits: { max_file_size: 100 }, status: 3, stdoutLength: 100 * 1024 },
      {
        what: "no network, not even loopback",
        lang: 71,
        code: `import socket\ntry:\n    socket.create_connection(("127.0.0.1", ${port}), timeout=2)\n    print("connected")\nexcept OSError as e:\n    print("refused", e.errno)`,
        status: 3,
        stdout: /^refused/,
      },
      { what: "a listed language that does not run here", lang: 62, code: "class Main {}", status: 13, message: /not available/ },
    ];
    for (const c of cases) {
      const res = await submit({ language_id: c.lang, source_code: b64(c.code), stdin: b64(c.stdin ?? ""), ...c.limits });
      assert.equal(res.status, 201, c.what);
      assert.equal(res.body.status.id, c.status, `${c.what}: ${JSON.stringify(res.body.status)} ${unb64(res.body.stderr)}`);
      assert.equal(unb64(res.body.source_code), c.code, c.what);
      const stdout = unb64(res.body.stdout) ?? "";
      if (typeof c.stdout === "string") assert.equal(stdout, c.stdout, c.what);
      if (c.stdout instanceof RegExp) assert.match(stdout, c.stdout, c.what);
      if (c.stderr) assert.match(unb64(res.body.stderr) ?? "", c.stderr, c.what);
      if (typeof c.message === "string") assert.equal(unb64(res.body.message), c.message, c.what);
      if (c.message instanceof RegExp) assert.match(unb64(res.body.message) ?? "", c.message, c.what);
      if (c.stdoutLength) assert.equal(stdout.length, c.stdoutLength, c.what);
    }
  });

  test("text fields come back base64-encoded in 60-character lines", async () => {
    const line = "0123456789".repeat(9);
    const res = await submit({ language_id: 63, source_code: b64(`console.log(${JSON.stringify(line)})`) });
    const raw: string = res.body.stdout;
    assert.ok(raw.endsWith("\n"));
    assert.ok(raw.split("\n").slice(0, -1).every((l) => l.length <= 60));
    assert.equal(unb64(raw), line + "\n");
    assert.equal(typeof res.body.time, "string");
  });

  test("the gateway headers and the request are checked", async () => {
    const cases: { what: string; res: Promise<Awaited<ReturnType<typeof getJson>>>; status: number; body?: unknown }[] = [
      { what: "wrong key", res: submit({ language_id: 63, source_code: b64("1") }, { ...gateway, "x-rapidapi-key": "x".repeat(50) }), status: 401 },
      { what: "wrong host", res: submit({ language_id: 63, source_code: b64("1") }, { ...gateway, "x-rapidapi-host": "example.com" }), status: 403 },
      { what: "no language", res: submit({ source_code: b64("1") }), status: 422, body: { language_id: ["can't be blank"] } },
      { what: "unknown language", res: submit({ language_id: 150000, source_code: b64("1") }), status: 422, body: { language_id: ["language with id 150000 doesn't exist"] } },
      { what: "no code", res: submit({ language_id: 63 }), status: 422, body: { source_code: ["can't be blank"] } },
      { what: "unknown fields", res: submit({ language_id: 63, source_code: b64("1") }, gateway, "base64_encoded=true&wait=true&fields=foo,stdout"), status: 400, body: { error: "invalid fields: [foo]" } },
      { what: "limit too high", res: submit({ language_id: 63, source_code: b64("1"), wall_time_limit: 21 }), status: 422 },
    ];
    for (const c of cases) {
      const res = await c.res;
      assert.equal(res.status, c.status, c.what);
      if (c.body) assert.deepEqual(res.body, c.body, c.what);
    }
    const langs = await getJson(`${stack.urls.code}/languages`, { headers: gateway });
    const names = langs.body.map((l: { name: string }) => l.name);
    assert.deepEqual(names, [...names].sort((a: string, b: string) => a.localeCompare(b)));
    assert.ok(langs.body.some((l: { id: number; name: string }) => l.id === 63 && l.name.startsWith("JavaScript (Node.js")));
  });
});
