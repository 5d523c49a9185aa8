import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { WebSocket } from "ws";
import type { SocketEvent } from "../src/assistant/service.ts";
import { EXAMPLE_NOTICE } from "../src/assistant/answers.ts";
import { TokenIssuer } from "../src/tokens.ts";
import { tinyPdf, tinyPng } from "./documents.ts";
import { config, credential, getJson, testStack } from "./helpers.ts";

const fixture = JSON.parse(readFileSync(new URL("../fixtures/seed.json", import.meta.url), "utf8"));
const demo = fixture.users.find((u: { email: string }) => u.email === "demo@kelvane.example");
const other = fixture.users.find((u: { email: string }) => u.email === "noworkspace@kelvane.example");

type Frame = Record<string, unknown>;

describe("maker services", () => {
  let stack: Awaited<ReturnType<typeof testStack>>;
  let token: string;
  let otherToken: string;

  before(async () => {
    stack = await testStack(["backend", "chat", "interview", "help"]);
    const now = Math.floor(Date.now() / 1000);
    token = (await stack.tokens.issue({ sub: demo.sub, email: demo.email }, now)).idToken;
    otherToken = (await stack.tokens.issue({ sub: other.sub, email: other.email }, now)).idToken;
  });
  after(() => stack.stop());

  test("authorized requests check the credential header, signature and expiry", async () => {
    const now = Math.floor(Date.now() / 1000);
    const expired = (await stack.tokens.issue({ sub: demo.sub, email: demo.email }, now - 7200, now - 7200)).idToken;
    const issued = await stack.tokens.issue({ sub: demo.sub, email: demo.email }, now);
    const foreign = await TokenIssuer.create({ poolId: config.cognito.userPoolId, clientId: config.cognito.clientId, ttlSeconds: 60 });
    const forged = (await foreign.issue({ sub: demo.sub, email: demo.email }, now)).idToken;
    const [h, p, s] = token.split(".");
    const claims = JSON.parse(Buffer.from(p, "base64url").toString());
    const tampered = [h, Buffer.from(JSON.stringify({ ...claims, sub: other.sub })).toString("base64url"), s].join(".");
    const cases: [string, Record<string, string>, number][] = [
      ["valid", credential(token), 200],
      ["no header", {}, 401],
      ["bearer form", { Authorization: `Bearer ${token}` }, 401],
      ["expired", credential(expired), 401],
      ["signed by another key", credential(forged), 401],
      ["payload changed", credential(tampered), 401],
      ["access token instead of id token", credential(issued.accessToken), 401],
    ];
    for (const [what, headers, status] of cases) {
      const res = await getJson(`${stack.urls.chat}/api/v1/get/tokens`, { headers });
      assert.equal(res.status, status, what);
    }
  });

  test("account data: existence check, user id, workspaces, balance", async () => {
    const check = async (email: string) =>
      (await getJson(`${stack.urls.backend}/api/v3/user/check`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email }) })).body;
    assert.deepEqual(await check(demo.email), { error: false, result: true, message: "User exists" });
    const missing = await check("nobody@kelvane.example");
    assert.equal(missing.error || missing.result, false);
    assert.ok(missing.message.length > 0);

    const settings = await getJson(`${stack.urls.chat}/api/v1/user-account/settings`, { headers: credential(token) });
    assert.equal(settings.body.result.user_id, demo.userId);
    const login = await getJson(`${stack.urls.backend}/api/v1/login`, { method: "POST", headers: credential(token) });
    assert.deepEqual(login.body.result.user_data.workspaces, demo.workspaces);
    const none = await getJson(`${stack.urls.backend}/api/v1/login`, { method: "POST", headers: credential(otherToken) });
    assert.deepEqual(none.body.result.user_data.workspaces, []);
  });

  test("session creation checks multipart part names and order", async () => {
    const file = () => new Blob([new Uint8Array(tinyPdf(["Ada Example", "Developer"]))], { type: "application/pdf" });
    const form = (parts: [string, string | [Blob, string]][]) => {
      const f = new FormData();
      for (const [k, v] of parts) {
        if (typeof v === "string") f.append(k, v);
        else f.append(k, v[0], v[1]);
      }
      return f;
    };
    const post = (service: "interview" | "help", body: FormData, tok = token) =>
      getJson(`${stack.urls[service]}/init_server`, { method: "POST", headers: credential(tok), body });
    const resume: [string, [Blob, string]] = ["resume_file", [file(), "cv.final.PDF"]];
    const cases: [string, "interview" | "help", FormData, number, string?][] = [
      ["interview, all four in order", "interview", form([resume, ["resume_file_type", "PDF"], ["job_title", "Dev"], ["user_id", demo.userId]]), 200],
      ["interview, fields swapped", "interview", form([resume, ["job_title", "Dev"], ["resume_file_type", "PDF"], ["user_id", demo.userId]]), 400],
      ["interview, no file", "interview", form([["resume_file_type", "PDF"], ["job_title", "Dev"], ["user_id", demo.userId]]), 400],
      ["interview, extra part", "interview", form([resume, ["resume_file_type", "PDF"], ["job_title", "Dev"], ["user_id", demo.userId], ["company", "X"]]), 400],
      ["interview, someone else's user_id", "interview", form([resume, ["resume_file_type", "PDF"], ["job_title", "Dev"], ["user_id", other.userId]]), 403],
      ["help, description alone", "help", form([["usecase", "Budget call"], ["user_id", demo.userId]]), 200],
      ["help, document with context", "help", form([["file", [file(), "notes.md"]], ["file_type", "md"], ["extra_context", "Q3"], ["user_id", demo.userId]]), 200],
      ["help, context and description", "help", form([["usecase", "Budget call"], ["extra_context", "Q3"], ["user_id", demo.userId]]), 200],
      ["help, neither file nor description", "help", form([["extra_context", "Q3"], ["user_id", demo.userId]]), 400],
      ["help, file without its type", "help", form([["file", [file(), "notes.md"]], ["user_id", demo.userId]]), 400],
      ["help, user_id first", "help", form([["user_id", demo.userId], ["usecase", "Budget call"]]), 400],
    ];
    for (const [what, service, body, status] of cases) {
      const res = await post(service, body);
      assert.equal(res.status, status, `${what}: ${JSON.stringify(res.body)}`);
      if (status === 200) assert.match(res.body.session_id, /^[0-9a-f-]{36}$/, what);
    }
    const created = await post("interview", form([resume, ["resume_file_type", "PDF"], ["job_title", "Dev"], ["user_id", demo.userId]]));
    const details = await getJson(`${stack.urls.interview}/get_session_by_id?session_id=${created.body.session_id}`, { headers: credential(token) });
    assert.deepEqual(details.body.messages[0].metadata, { job_title: "Dev", filename: "cv.final.PDF" });
  });

  test("history lists the caller's sessions newest first and hides others'", async () => {
    const list = async (service: "interview" | "help", query: string, tok = token) =>
      getJson(`${stack.urls[service]}/get_session_ids_by_user_id?${query}`, { headers: credential(tok) });
    const all = await list("interview", `user_id=${demo.userId}&skip=0&limit=100&module=interviewee`);
    const times = all.body.sessions.map((s: { timestamp: string }) => Date.parse(s.timestamp));
    assert.deepEqual(times, [...times].sort((a, b) => b - a));
    assert.equal(all.body.total_sessions, all.body.sessions.length);
    const page = await list("interview", `user_id=${demo.userId}&skip=1&limit=1&module=interviewee`);
    assert.deepEqual(page.body.sessions, all.body.sessions.slice(1, 2));
    assert.equal((await list("interview", `user_id=${demo.userId}&skip=-1&limit=5`)).status, 400);
    assert.equal((await list("help", `user_id=${other.userId}&skip=0&limit=5`)).status, 403);
    assert.equal((await list("help", "skip=0&limit=5", otherToken)).body.total_sessions, 0);

    const seeded = fixture.sessions.find((s: { service: string }) => s.service === "help");
    const mine = await getJson(`${stack.urls.help}/get_session_by_id?session_id=${seeded.sessionId}`, { headers: credential(token) });
    assert.equal(mine.body.messages.length, seeded.messages.length);
    const theirs = await getJson(`${stack.urls.help}/get_session_by_id?session_id=${seeded.sessionId}`, { headers: credential(otherToken) });
    assert.equal(theirs.status, 404);
  });

  describe("answer socket", () => {
    let sessionId: string;
    let helpSessionId: string;

    before(async () => {
      sessionId = fixture.sessions.find((s: { service: string }) => s.service === "interview").sessionId;
      helpSessionId = fixture.sessions.find((s: { service: string }) => s.service === "help").sessionId;
    });

    function open(service: "interview" | "help", id: string, lang = "python", tok = token) {
      const ws = new WebSocket(`${stack.urls[service]!.replace("http", "ws")}/ws-v2?session_id=${id}&coding_language=${lang}&token=${tok}`, {
        headers: { Origin: "kelvane://localhost" },
      });
      const frames: Frame[] = [];
      const raw: string[] = [];
      ws.on("message", (d) => {
        raw.push(d.toString());
        try {
          frames.push(JSON.parse(d.toString()));
        } catch {
          /* kept in raw */
        }
      });
      const closed = new Promise<{ code: number; reason: string }>((r) => ws.on("close", (code, reason) => r({ code, reason: reason.toString() })));
      const opened = new Promise<void>((res, rej) => {
        ws.on("open", () => res());
        ws.on("error", rej);
        ws.on("unexpected-response", (_req, resp) => rej(new Error(`HTTP ${resp.statusCode}`)));
      });
      const until = async (pred: (f: Frame) => boolean) => {
        for (let i = 0; i < 200 && !frames.some(pred); i++) await new Promise((r) => setTimeout(r, 25));
        assert.ok(frames.some(pred), `no such frame in ${JSON.stringify(frames)}`);
      };
      return { ws, frames, raw, opened, closed, until };
    }

    test("a coding question streams an answer, a coding answer and a billable final", async () => {
      const s = open("interview", sessionId);
      await s.opened;
      s.ws.send(JSON.stringify({ message_type: "Interviewer", content_text: "Write a function that reverses a string", content_image: "None" }));
      await s.until((f) => f.message_type === "AI");
      const types = s.frames.map((f) => f.type ?? f.message_type);
      assert.equal(types[0], "ai_start");
      assert.ok(types.filter((t) => t === "ai_streaming").length >= 2);
      assert.ok(types.indexOf("coding_ai_start") < types.indexOf("coding_ai_response"));
      const final = s.frames.at(-1)!;
      const streamed = s.frames.filter((f) => f.type === "ai_streaming").map((f) => f.text).join("");
      assert.equal(streamed, final.content_text);
      // Without a model the first answer of a connection says what it is.
      assert.ok(String(final.content_text).startsWith(EXAMPLE_NOTICE));
      const code = s.frames.find((f) => f.type === "coding_ai_response")!.text as string;
      assert.match(code, /^```python\n[\s\S]*\n```$/);
      assert.equal(code.match(/```/g)!.length, 2);

      const report = () =>
        getJson(`${stack.urls.chat}/api/v1/set/tokens`, {
          method: "POST",
          headers: { ...credential(token), "Content-Type": "application/json" },
          body: JSON.stringify({ trace_id: final.trace_id, user_id: demo.userId, workspaceid: demo.workspaces[0].id }),
        });
      const before = (await getJson(`${stack.urls.chat}/api/v1/get/tokens`, { headers: credential(token) })).body.result.consumedTokens;
      const [r1, r2] = await Promise.all([report(), report()]);
      const charged = r1.body.result.charged + r2.body.result.charged;
      assert.ok(charged > 0 && (r1.body.result.charged === 0 || r2.body.result.charged === 0), "charged once");
      const afterwards = (await getJson(`${stack.urls.chat}/api/v1/get/tokens`, { headers: credential(token) })).body.result.consumedTokens;
      assert.equal(afterwards - before, charged);

      s.ws.send(JSON.stringify({ message_type: "CloseConnection", content_text: "Frontend disconnecting - please close connection", action: "close_session" }));
      assert.equal((await s.closed).code, 1000);
      const stored = await getJson(`${stack.urls.interview}/get_session_by_id?session_id=${sessionId}`, { headers: credential(token) });
      assert.ok(stored.body.messages.some((m: { sender: string; content: string }) => m.sender === "Interviewer" && m.content.includes("reverses")));
    });

    test("a setup counts as a session once it was used, and the list names its job", async () => {
      const list = async () =>
        (await getJson(`${stack.urls.interview}/get_session_ids_by_user_id?user_id=${demo.userId}&skip=0&limit=100`, { headers: credential(token) })).body;
      const before = await list();
      const body = new FormData();
      body.append("resume_file", new Blob(["Platform engineer, eight years of Go and Kubernetes."]), "cv.txt");
      body.append("resume_file_type", "txt");
      body.append("job_title", "Platform Engineer");
      body.append("user_id", demo.userId);
      const created = await getJson(`${stack.urls.interview}/init_server`, { method: "POST", headers: credential(token), body });
      const id = created.body.session_id as string;
      const setUpOnly = await list();
      assert.equal(setUpOnly.total_sessions, before.total_sessions);
      assert.ok(!setUpOnly.sessions.some((x: { session_id: string }) => x.session_id === id));

      const s = open("interview", id);
      await s.opened;
      s.ws.send(JSON.stringify({ message_type: "Interviewer", content_text: "Tell me about yourself", content_image: "None" }));
      await s.until((f) => f.message_type === "AI");
      s.ws.close();
      const used = await list();
      assert.equal(used.total_sessions, before.total_sessions + 1);
      assert.equal(used.sessions.find((x: { session_id: string }) => x.session_id === id).job_title, "Platform Engineer");
    });

    test("a screenshot is read for what the PNG states", async () => {
      const s = open("interview", sessionId);
      await s.opened;
      s.ws.send(JSON.stringify({ message_type: "Vision", content_text: "None", content_image: tinyPng().toString("base64") }));
      await s.until((f) => f.message_type === "VisionAI");
      const types = s.frames.map((f) => f.type ?? f.message_type);
      assert.equal(types[0], "vision_ai_start");
      assert.ok(s.frames.some((f) => f.type === "ai_response" && f.speaker_id === "VisionAI"));
      const analysis = s.frames.find((f) => f.message_type === "ImageAnalysisResult")!;
      assert.match(String(analysis.image_caption), /3x2/);
      assert.ok(typeof s.frames.at(-1)!.trace_id === "string");
      s.ws.close();
    });

    test("the help socket uses its own names and sends no code", async () => {
      const s = open("help", helpSessionId);
      await s.opened;
      s.ws.send(JSON.stringify({ message_type: "Others", content_text: "Write a function to sort an array", content_image: "None" }));
      await s.until((f) => f.message_type === "OthersAIResponse");
      const types = s.frames.map((f) => f.type ?? f.message_type);
      assert.equal(types[0], "others_ai_start");
      assert.ok(s.frames.filter((f) => f.type === "ai_streaming").every((f) => f.speaker_id === "OthersAI"));
      assert.ok(!types.some((t) => String(t).startsWith("coding")));
      s.ws.close();
    });

    test("connections are refused without a valid token or for someone else's session", async () => {
      await assert.rejects(open("interview", sessionId, "python", "x.y.z").opened, /401/);
      await assert.rejects(open("interview", sessionId, "python", otherToken).opened, /404/);
    });

    test("test hooks drop the socket, send invalid JSON and refuse connections", async () => {
      const hook = (body: unknown) =>
        getJson(`${stack.urls.interview}/__devstack/socket-hooks`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      const a = open("interview", sessionId);
      await a.opened;
      await hook({ invalidJsonOnNextMessage: true });
      a.ws.send(JSON.stringify({ message_type: "Interviewer", content_text: "Hello there", content_image: "None" }));
      await a.until((f) => f.message_type === "AI");
      assert.equal(a.raw[0], "{ this is not json");
      await hook({ dropOnNextMessage: true });
      a.ws.send(JSON.stringify({ message_type: "Interviewer", content_text: "Hello again", content_image: "None" }));
      assert.equal((await a.closed).code, 1006);

      await hook({ refuseNextConnections: 1 });
      await assert.rejects(open("interview", sessionId).opened);
      const b = open("interview", sessionId);
      await b.opened;
      b.ws.close();
      await b.closed;

      // The log holds every connection, refusal and frame in order, with the questions' text.
      const events = (await getJson(`${stack.urls.interview}/__devstack/socket-log`)).body.events as SocketEvent[];
      const lastOpen = events.map((e) => e.kind).lastIndexOf("opened");
      const ours = events.slice(lastOpen - 2);
      assert.deepEqual(
        events.filter((e) => e.text !== undefined).slice(-2).map((e) => e.text),
        ["Hello there", "Hello again"],
      );
      assert.deepEqual(ours.map((e) => e.kind), ["closed", "refused", "opened", "closed"]);
      assert.equal(ours.at(-1)!.code, 1005);
      assert.ok(events.every((e, i) => i === 0 || e.at >= events[i - 1].at));
    });
  });
});
