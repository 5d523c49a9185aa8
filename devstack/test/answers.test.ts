import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { WebSocket } from "ws";
import { loadModelConfig, type ModelConfig } from "../src/config.ts";
import { documentText } from "../src/assistant/resume.ts";
import { credential, getJson, testStack } from "./helpers.ts";
import { tinyDoc, tinyDocx, tinyPdf, tinyPng } from "./documents.ts";
import { startFakeProvider, type FakeProvider } from "./fake-provider.ts";

const fixture = JSON.parse(readFileSync(new URL("../fixtures/seed.json", import.meta.url), "utf8"));
const demo = fixture.users.find((u: { email: string }) => u.email === "demo@kelvane.example");
const KEY = "sk-test-0123456789abcdef";
const RESUME = ["Ada Example", "Staff engineer at Initech, 2019 to 2024", "Led the billing rewrite in Rust"];

type Frame = Record<string, unknown>;
type Stack = Awaited<ReturnType<typeof testStack>>;

async function answeringStack(model: ModelConfig) {
  const logged: string[] = [];
  const stack = await testStack(["chat", "interview", "help"], { model, env: { FAKE_KEY: KEY }, log: (l) => logged.push(l) });
  const token = (await stack.tokens.issue({ sub: demo.sub, email: demo.email }, Math.floor(Date.now() / 1000))).idToken;
  return { stack, token, logged };
}

async function createSession(stack: Stack, token: string, kind: "interview" | "help"): Promise<string> {
  const form = new FormData();
  if (kind === "interview") {
    form.append("resume_file", new Blob([new Uint8Array(tinyPdf(RESUME))]), "ada.pdf");
    form.append("resume_file_type", "pdf");
    form.append("job_title", "Backend Engineer");
  } else {
    form.append("usecase", "Quarterly budget review with finance");
    form.append("extra_context", "We are 8% over on cloud spend");
  }
  form.append("user_id", demo.userId);
  const res = await getJson(`${stack.urls[kind]}/init_server`, { method: "POST", headers: credential(token), body: form });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.session_id;
}

function open(stack: Stack, token: string, kind: "interview" | "help", id: string, lang = "python") {
  const ws = new WebSocket(`${stack.urls[kind]!.replace("http", "ws")}/ws-v2?session_id=${id}&coding_language=${lang}&token=${token}`, {
    headers: { Origin: "kelvane://localhost" },
  });
  const frames: (Frame & { at: number })[] = [];
  ws.on("message", (d) => frames.push({ ...JSON.parse(d.toString()), at: Date.now() }));
  const opened = new Promise<void>((res, rej) => {
    ws.on("open", () => res());
    ws.on("error", rej);
  });
  const finals = () => frames.filter((f) => typeof f.message_type === "string" && f.message_type !== "ImageAnalysisResult");
  const until = async (pred: () => boolean, what: string) => {
    for (let i = 0; i < 400 && !pred(); i++) await new Promise((r) => setTimeout(r, 10));
    assert.ok(pred(), `${what}: ${JSON.stringify(frames)}`);
  };
  const ask = (text: string, type = kind === "interview" ? "Interviewer" : "Others") =>
    ws.send(JSON.stringify({ message_type: type, content_text: text, content_image: "None" }));
  return { ws, frames, opened, finals, until, ask };
}

const userText = (body: Record<string, unknown>) => JSON.stringify(body.messages) + JSON.stringify(body.system ?? "");

describe("answers from a configured model", () => {
  let fake: FakeProvider;
  before(async () => {
    fake = await startFakeProvider();
  });
  after(() => fake.close());

  test("OpenAI-compatible: the request carries the résumé, job, language and history; frames follow the tokens; usage is charged", async () => {
    const { stack, token, logged } = await answeringStack({ provider: "openai-compatible", baseURL: `${fake.url}/v1`, model: "fake-chat", apiKeyEnv: "FAKE_KEY" });
    try {
      const id = await createSession(stack, token, "interview");
      const s = open(stack, token, "interview", id);
      await s.opened;
      const first = fake.requests.length;
      const words = ["I led ", "the billing ", "rewrite at ", "Initech."];
      fake.replies.push({ words, gapMs: 80, usage: { input: 321, output: 17 } });
      s.ask("Tell me about a project you led");
      await s.until(() => s.finals().length === 1, "first answer");
      const asked = fake.requests[first];
      assert.equal(asked.path, "/v1/chat/completions");
      assert.equal(asked.headers.authorization, `Bearer ${KEY}`);
      assert.deepEqual(asked.body.stream_options, { include_usage: true });
      const system = (asked.body.messages as { role: string; content: string }[])[0];
      assert.equal(system.role, "system");
      for (const expected of ["Initech", "Led the billing rewrite in Rust", "Backend Engineer", "Python"]) assert.ok(system.content.includes(expected), expected);
      assert.deepEqual((asked.body.messages as unknown[]).at(-1), { role: "user", content: "Tell me about a project you led" });

      const chunks = s.frames.filter((f) => f.type === "ai_streaming");
      assert.equal(s.frames[0].type, "ai_start");
      assert.deepEqual(chunks.map((f) => f.text), words);
      // Each word reached the page as it came, not all at the end.
      assert.ok((s.finals()[0].at - chunks[0].at) >= 3 * 80 - 30, "the first chunk came with the first token");
      const final = s.finals()[0];
      assert.equal(final.content_text, words.join(""));
      const report = await getJson(`${stack.urls.chat}/api/v1/set/tokens`, {
        method: "POST",
        headers: { ...credential(token), "Content-Type": "application/json" },
        body: JSON.stringify({ trace_id: final.trace_id, user_id: demo.userId, workspaceid: demo.workspaces[0].id }),
      });
      assert.equal(report.body.result.charged, 321 + 17);

      // A coding question: the conversation so far goes along, the code reaches the code panel.
      fake.replies.push({ words: ["Reverse it:\n\n```python\n", "def rev(s):\n    return s[::-1]\n", "```\n\nO(n) time."] });
      s.ask("Write a function that reverses a string");
      await s.until(() => s.finals().length === 2, "coding answer");
      const history = (fake.requests.at(-1)!.body.messages as { role: string; content: string }[]).slice(1);
      assert.deepEqual(history.map((m) => m.role), ["user", "assistant", "user"]);
      assert.equal(history[1].content, words.join(""));
      const code = s.frames.find((f) => f.type === "coding_ai_response")!;
      assert.equal(code.text, "```python\ndef rev(s):\n    return s[::-1]\n```");
      s.ws.close();
      assert.ok(!logged.join("\n").includes(KEY), "the key is never logged");
    } finally {
      await stack.stop();
    }
  });

  test("Anthropic: a help session's context goes along and a screenshot goes as an image to the screenshot model", async () => {
    const { stack, token } = await answeringStack({ provider: "anthropic", baseURL: `${fake.url}/v1`, model: "fake-claude", screenshotModel: "fake-eyes", apiKeyEnv: "FAKE_KEY" });
    try {
      const id = await createSession(stack, token, "help");
      const s = open(stack, token, "help", id);
      await s.opened;
      const first = fake.requests.length;
      fake.replies.push({ words: ["Say the ", "overrun is ", "one-off."] }, { words: ["Two sum: ", "use a map."] });
      s.ask("Why are we over budget?");
      await s.until(() => s.finals().length === 1, "help answer");
      const asked = fake.requests[first];
      assert.equal(asked.path, "/v1/messages");
      assert.equal(asked.headers["x-api-key"], KEY);
      for (const expected of ["Quarterly budget review with finance", "8% over on cloud spend", "Why are we over budget?"]) assert.ok(userText(asked.body).includes(expected), expected);
      assert.deepEqual(s.frames.filter((f) => f.type === "ai_streaming").map((f) => [f.speaker_id, f.text]), [["OthersAI", "Say the "], ["OthersAI", "overrun is "], ["OthersAI", "one-off."]]);
      assert.equal(s.finals()[0].message_type, "OthersAIResponse");
      assert.equal(s.finals()[0].content_text, "Say the overrun is one-off.");

      s.ws.send(JSON.stringify({ message_type: "Vision", content_text: "None", content_image: tinyPng().toString("base64") }));
      await s.until(() => s.finals().length === 2, "screenshot answer");
      const seen = fake.requests[first + 1];
      assert.equal(seen.body.model, "fake-eyes");
      const last = (seen.body.messages as { content: { type: string; source?: { data: string; media_type: string } }[] }[]).at(-1)!;
      const image = last.content.find((p) => p.type === "image")!;
      assert.deepEqual(image.source, { type: "base64", media_type: "image/png", data: tinyPng().toString("base64") });
      const types = s.frames.slice(s.frames.findIndex((f) => f.type === "vision_ai_start")).map((f) => f.type ?? f.message_type);
      assert.deepEqual(types, ["vision_ai_start", "ai_response", "ai_response", "ImageAnalysisResult", "VisionAI"]);
      assert.equal(s.finals()[1].content_text, "Two sum: use a map.");
      assert.equal(typeof s.finals()[1].trace_id, "string");
      s.ws.close();
    } finally {
      await stack.stop();
    }
  });

  test("Stop and a new question end the provider's request at once", async () => {
    const { stack, token } = await answeringStack({ provider: "openai-compatible", baseURL: `${fake.url}/v1`, model: "fake-chat" });
    try {
      const id = await createSession(stack, token, "interview");
      const s = open(stack, token, "interview", id);
      await s.opened;
      const slow = () => ({ words: Array.from({ length: 40 }, (_, i) => `word${i} `), gapMs: 100 });

      // A new question while the first is answered: the first request ends, what was shown stays.
      let n = fake.requests.length;
      fake.replies.push(slow(), { words: ["Second ", "answer."] });
      s.ask("First question");
      await s.until(() => s.frames.some((f) => f.type === "ai_streaming"), "first chunk");
      s.ask("Second question");
      const superseded = await fake.ended(n);
      assert.equal(superseded.outcome?.kind, "hung-up");
      await s.until(() => s.finals().length === 2, "both finals");
      assert.match(String(s.finals()[0].content_text), /^word0 [\s\S]*Stopped for the next question/);
      assert.equal(s.finals()[0].trace_id, undefined);
      assert.equal(s.finals()[1].content_text, "Second answer.");

      // Stop: the closing frame ends the request within 100 ms.
      n = fake.requests.length;
      fake.replies.push(slow());
      const before = s.frames.length;
      s.ask("Third question");
      await s.until(() => s.frames.slice(before).some((f) => f.type === "ai_streaming"), "third question's first chunk");
      const stoppedAt = Date.now();
      s.ws.send(JSON.stringify({ message_type: "CloseConnection", content_text: "Frontend disconnecting - please close connection", action: "close_session" }));
      const stopped = await fake.ended(n);
      assert.equal(stopped.outcome?.kind, "hung-up");
      if (stopped.outcome?.kind === "hung-up") assert.ok(stopped.outcome.at - stoppedAt < 100, `ended ${stopped.outcome.at - stoppedAt} ms after Stop`);
    } finally {
      await stack.stop();
    }
  });

  test("provider failures reach the page as a short message and the session goes on; 429 is retried before the first token", async () => {
    const { stack, token, logged } = await answeringStack({ provider: "openai", baseURL: `${fake.url}/v1`, model: "fake-chat", apiKeyEnv: "FAKE_KEY", maxRetries: 2 });
    try {
      const id = await createSession(stack, token, "interview");
      const s = open(stack, token, "interview", id);
      await s.opened;
      const cases: [string, Parameters<FakeProvider["replies"]["push"]>, RegExp, number][] = [
        ["bad key", [{ status: 401 }], /refused the key \(401\)[\s\S]*FAKE_KEY/, 1],
        ["unknown model", [{ status: 404 }], /does not know the model "fake-chat"/, 1],
        ["429, then an answer", [{ status: 429, headers: { "retry-after-ms": "20" } }, { words: ["Fine."] }], /^Fine\.$/, 2],
        ["server error every time", Array.from({ length: 3 }, () => ({ status: 503, headers: { "retry-after-ms": "20" } })), /failed \(503\)/, 3],
      ];
      for (const [what, replies, expected, requests] of cases) {
        const n = fake.requests.length;
        fake.replies.push(...replies);
        s.ask(`Question on ${what}`);
        const answered = s.finals().length + 1;
        await s.until(() => s.finals().length === answered, what);
        const final = s.finals().at(-1)!;
        assert.match(String(final.content_text), expected, what);
        assert.ok(!String(final.content_text).includes("LEAK") && !String(final.content_text).includes(KEY), `${what}: no provider text`);
        assert.equal(fake.requests.length - n, requests, `${what}: requests made`);
        assert.equal(s.frames.filter((f) => f.type === "ai_start").length, s.finals().length, `${what}: one answer each`);
      }
      // A screenshot the model cannot take: the message points at the screenshot model.
      fake.replies.push({ status: 400 });
      s.ws.send(JSON.stringify({ message_type: "Vision", content_text: "None", content_image: tinyPng().toString("base64") }));
      await s.until(() => s.finals().length === cases.length + 1, "screenshot refused");
      assert.match(String(s.finals().at(-1)!.content_text), /could not take the screenshot[\s\S]*model\.screenshotModel/);
      assert.equal(typeof s.finals()[2].trace_id, "string");
      assert.ok(s.finals().filter((f) => f !== s.finals()[2]).every((f) => f.trace_id === undefined), "failures are not charged");
      assert.equal(s.ws.readyState, WebSocket.OPEN);
      assert.ok(!/LEAK|sk-test/.test(logged.join("\n")), "neither key nor provider text in the log");
      s.ws.close();
    } finally {
      await stack.stop();
    }
  });

  test("a model service that is not running gets a message naming where it was looked for", async () => {
    const { stack, token } = await answeringStack({ provider: "openai-compatible", baseURL: "http://127.0.0.1:9/v1", model: "local", maxRetries: 0 });
    try {
      const id = await createSession(stack, token, "interview");
      const s = open(stack, token, "interview", id);
      await s.opened;
      s.ask("Anyone there?");
      await s.until(() => s.finals().length === 1, "answer");
      assert.match(String(s.finals()[0].content_text), /at http:\/\/127\.0\.0\.1:9\/v1 could not be reached/);
      s.ws.close();
    } finally {
      await stack.stop();
    }
  });
});

describe("documents and configuration", () => {
  test("résumé text is read from PDF, DOCX, DOC, TXT and MD; a broken file is refused with a clear message", async () => {
    const cases: [string, Buffer | Promise<Buffer>][] = [
      ["cv.pdf", tinyPdf(RESUME)],
      ["cv.docx", tinyDocx(RESUME)],
      ["cv.doc", tinyDoc(RESUME)],
      ["cv.txt", Buffer.from(RESUME.join("\r\n"))],
      ["cv.md", Buffer.from(`# ${RESUME.join("\n\n")}`)],
    ];
    for (const [name, data] of cases) {
      const text = await documentText(await data, name);
      for (const line of RESUME) assert.ok(text.includes(line), `${name}: ${JSON.stringify(text)}`);
    }
    const broken: [string, Buffer, RegExp][] = [
      ["cv.pdf", tinyPdf(RESUME).subarray(0, 40), /could not be read as a PDF/],
      ["cv.docx", Buffer.from("PK\u0003\u0004 not a zip"), /could not be read as a DOCX/],
      ["cv.doc", Buffer.from("not an OLE file at all"), /could not be read as a DOC/],
      ["cv.txt", Buffer.from([0x41, 0x00, 0xff]), /could not be read as a TXT/],
      ["cv.txt", Buffer.from(" \n\t "), /holds no text/],
      ["cv.rtf", Buffer.from("{\\rtf1 hi}"), /\.rtf files cannot be read/],
    ];
    for (const [name, data, message] of broken) await assert.rejects(documentText(data, name), message, name);
  });

  test("an unreadable résumé fails the setup with the reason", async () => {
    const stack = await testStack(["interview"]);
    try {
      const token = (await stack.tokens.issue({ sub: demo.sub, email: demo.email }, Math.floor(Date.now() / 1000))).idToken;
      const form = new FormData();
      form.append("resume_file", new Blob([Buffer.from("%PDF-1.4 not really")]), "cv.pdf");
      form.append("resume_file_type", "pdf");
      form.append("job_title", "Dev");
      form.append("user_id", demo.userId);
      const res = await getJson(`${stack.urls.interview}/init_server`, { method: "POST", headers: credential(token), body: form });
      assert.equal(res.status, 422);
      assert.match(res.body.error, /cv\.pdf could not be read as a PDF file/);
    } finally {
      await stack.stop();
    }
  });

  test("the model section comes from the user's file and names the key's variable, never the key", () => {
    const home = mkdtempSync(join(tmpdir(), "kelvane-config-"));
    try {
      mkdirSync(join(home, "kelvane"));
      const file = join(home, "kelvane", "config.json");
      const load = (model: unknown) => {
        writeFileSync(file, JSON.stringify({ model }));
        return loadModelConfig({ XDG_CONFIG_HOME: home });
      };
      assert.deepEqual(loadModelConfig({ XDG_CONFIG_HOME: join(home, "none") }), {});
      assert.equal(load({ provider: "anthropic", model: "m", apiKeyEnv: "ANTHROPIC_API_KEY" }).model?.provider, "anthropic");
      const refused: [unknown, RegExp][] = [
        [{ provider: "gemini", model: "m" }, /model\.provider must be one of/],
        [{ provider: "openai", model: "m", apiKeyEnv: "sk-abc123-secret" }, /model\.apiKeyEnv must be the name of an environment variable/],
        [{ provider: "openai-compatible", model: "m" }, /model\.baseURL must be set/],
        [{ provider: "openai", model: "" }, /model\.model/],
        ["llama", /model must be an object/],
      ];
      for (const [model, message] of refused) {
        assert.throws(() => load(model), (e: Error) => message.test(e.message) && e.message.includes(file) && !e.message.includes("sk-abc123"));
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
