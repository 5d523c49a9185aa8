import { randomUUID } from "node:crypto";
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import type Database from "better-sqlite3";
import { WebSocketServer, type WebSocket } from "ws";
import { caller, requireOwnUserId } from "../account.ts";
import { moduleOf, userBySub, type ServiceKind, type SessionRow } from "../db.ts";
import { createService, HttpError, type Ctx, type Reply } from "../http.ts";
import type { TokenIssuer } from "../tokens.ts";
import { answerCost, asksForCode, chunks, codeAnswer, EXAMPLE_NOTICE, firstCodeBlock, textAnswer } from "./answers.ts";
import type { Answerer } from "./model.ts";
import { expectParts, fieldValue, readMultipart, type Part } from "./multipart.ts";
import { describeImage } from "./png.ts";
import { answerMessages, systemPrompt, type AnswerContext } from "./prompts.ts";
import { documentText, DocumentError } from "./resume.ts";

export interface AssistantOptions {
  kind: ServiceKind;
  db: Database.Database;
  tokens: TokenIssuer;
  origins: Set<string>;
  hooksEnabled: boolean;
  log?: (line: string) => void;
  /** The configured language model; without one the answers are labelled examples. */
  answerer?: Answerer;
}

/** Switches a test sets through POST /__devstack/socket-hooks. */
export interface SocketHooks {
  dropOnNextMessage: boolean;
  invalidJsonOnNextMessage: boolean;
  refuseNextConnections: number;
  delayMs: number;
}

/** What the answer socket saw, in order, for tests that count what reached the service. */
export interface SocketEvent {
  at: number; // ms since the epoch
  kind: "refused" | "opened" | "closed" | "frame";
  socket?: number; // the connection's number, from 1
  sessionId?: string;
  code?: number; // of a close
  messageType?: string; // of a frame; question frames also carry their text
  text?: string;
}

/** One answer socket: its session, language, and the model answer in progress. */
interface Connection {
  ws: WebSocket;
  session: SessionRow;
  language: string;
  answering?: AbortController;
  noticeShown: boolean;
}

export interface AssistantService {
  server: Server;
  hooks: SocketHooks;
  log: SocketEvent[];
  closeSockets(): void;
}

// Enough for a long live session; the oldest go first.
const LOG_LIMIT = 10_000;

// Message names of the two services; everything else of the protocol is shared.
const NAMES = {
  interview: { question: "Interviewer", start: "ai_start", speaker: "AI", final: "AI", answerSender: "AI", coding: true },
  help: { question: "Others", start: "others_ai_start", speaker: "OthersAI", final: "OthersAIResponse", answerSender: "OthersAI", coding: false },
} as const;

const CHUNK_INTERVAL_MS = 30;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const iso = (ms: number) => new Date(ms).toISOString();

function intParam(url: URL, name: string, fallback: number, max: number): number {
  const raw = url.searchParams.get(name);
  if (raw === null || raw === "") return fallback;
  if (!/^\d+$/.test(raw) || Number(raw) > max) throw new HttpError(400, { error: `${name} must be a whole number from 0 to ${max}` });
  return Number(raw);
}

function extension(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return dot >= 0 ? filename.slice(dot + 1) : filename;
}

export function assistantService(opts: AssistantOptions): AssistantService {
  const { db, tokens, kind } = opts;
  const names = NAMES[kind];
  const module = moduleOf(kind);
  const hooks: SocketHooks = { dropOnNextMessage: false, invalidJsonOnNextMessage: false, refuseNextConnections: 0, delayMs: 0 };
  const sockets = new Set<WebSocket>();
  const log: SocketEvent[] = [];
  let socketCount = 0;
  const note = (e: Omit<SocketEvent, "at">) => {
    log.push({ at: Date.now(), ...e });
    if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT);
  };

  const insSession = db.prepare(
    `INSERT INTO sessions (session_id, service, user_sub, module, created_at, job_title, filename, file_type, usecase, extra_context, document_text)
     VALUES (@id, @service, @sub, @module, @now, @jobTitle, @filename, @fileType, @usecase, @extraContext, @documentText)`,
  );
  const insMsg = db.prepare("INSERT INTO messages (session_id, sender, content, timestamp, metadata) VALUES (?, ?, ?, ?, ?)");
  const insTrace = db.prepare("INSERT INTO traces (trace_id, session_id, user_sub, cost) VALUES (?, ?, ?, ?)");
  const getSession = db.prepare("SELECT * FROM sessions WHERE session_id = ? AND service = ?");
  const addMessage = (sessionId: string, sender: string, content: string, metadata?: Record<string, string>) =>
    insMsg.run(sessionId, sender, content, Date.now(), metadata ? JSON.stringify(metadata) : null);
  const getConversation = db.prepare("SELECT sender, content, metadata FROM messages WHERE session_id = ? ORDER BY timestamp, id");

  // A session without its document would answer blind: an unreadable file is refused at setup.
  async function readDocument(file: Extract<Part, { kind: "file" }>, fileType: string | undefined): Promise<string> {
    try {
      return await documentText(file.data, file.filename, fileType);
    } catch (e) {
      if (e instanceof DocumentError) throw new HttpError(422, { error: e.message });
      throw e;
    }
  }

  async function initServer(ctx: Ctx): Promise<Reply> {
    const user = await caller(ctx, db, tokens);
    const raw = await readMultipart(ctx.req);
    const id = randomUUID();
    const now = Date.now();
    let row: Record<string, unknown>;
    let first: { sender: string; content: string; metadata?: Record<string, string> }[];
    if (kind === "interview") {
      const parts = expectParts(raw, [
        { name: "resume_file", kind: "file" },
        { name: "resume_file_type", kind: "field" },
        { name: "job_title", kind: "field" },
        { name: "user_id", kind: "field" },
      ]);
      requireOwnUserId(user, fieldValue(parts, "user_id") || undefined);
      if (!fieldValue(parts, "user_id")) throw new HttpError(400, { error: "user_id is required" });
      const file = parts.get("resume_file") as Extract<Part, { kind: "file" }>;
      const jobTitle = fieldValue(parts, "job_title")!.trim();
      if (jobTitle === "") throw new HttpError(400, { error: "job_title is required" });
      if (file.data.length === 0) throw new HttpError(400, { error: "resume_file is empty" });
      const fileType = fieldValue(parts, "resume_file_type") ?? extension(file.filename);
      const documentText = await readDocument(file, fileType);
      row = { jobTitle, filename: file.filename, fileType, usecase: null, extraContext: null, documentText };
      first = [{ sender: "file", content: `Resume uploaded: ${file.filename} (${file.data.length} bytes)`, metadata: { job_title: jobTitle, filename: file.filename } }];
    } else {
      const parts = expectParts(raw, [
        { name: "file", kind: "file", optional: true },
        { name: "file_type", kind: "field", optional: true },
        { name: "usecase", kind: "field", optional: true },
        { name: "extra_context", kind: "field", optional: true },
        { name: "user_id", kind: "field" },
      ]);
      if (!fieldValue(parts, "user_id")) throw new HttpError(400, { error: "user_id is required" });
      requireOwnUserId(user, fieldValue(parts, "user_id"));
      const file = parts.get("file") as Extract<Part, { kind: "file" }> | undefined;
      if (parts.has("file") !== parts.has("file_type")) throw new HttpError(400, { error: "file and file_type go together" });
      const usecase = fieldValue(parts, "usecase")?.trim() || null;
      if (!file && !usecase) throw new HttpError(400, { error: "Send a file or a usecase" });
      const fileType = fieldValue(parts, "file_type") ?? null;
      const documentText = file ? await readDocument(file, fileType ?? undefined) : null;
      row = { jobTitle: null, filename: file?.filename ?? null, fileType, usecase, extraContext: fieldValue(parts, "extra_context") ?? null, documentText };
      first = [];
      if (file) first.push({ sender: "file", content: `Document uploaded: ${file.filename} (${file.data.length} bytes)`, metadata: { filename: file.filename } });
      if (usecase) first.push({ sender: "usecase", content: usecase });
    }
    db.transaction(() => {
      insSession.run({ id, service: kind, sub: user.sub, module, now, ...row });
      for (const m of first) addMessage(id, m.sender, m.content, m.metadata);
    })();
    return { body: { session_id: id, message: "Session initialized" } };
  }

  async function listSessions(ctx: Ctx): Promise<Reply> {
    const user = await caller(ctx, db, tokens);
    requireOwnUserId(user, ctx.url.searchParams.get("user_id") ?? undefined);
    const wantedModule = ctx.url.searchParams.get("module");
    if (wantedModule !== null && wantedModule !== module) return { body: { total_sessions: 0, sessions: [] } };
    const skip = intParam(ctx.url, "skip", 0, 1_000_000);
    const limit = intParam(ctx.url, "limit", 10, 100);
    // A setup that was never started holds only what came with it ("file", "usecase"); a
    // started session has a question, a screenshot or an answer besides. Only those count.
    const started = "FROM sessions s WHERE s.service = ? AND s.user_sub = ? AND EXISTS (SELECT 1 FROM messages m WHERE m.session_id = s.session_id AND m.sender NOT IN ('file', 'usecase'))";
    const total = (db.prepare(`SELECT COUNT(*) AS n ${started}`).get(kind, user.sub) as { n: number }).n;
    const rows = db
      .prepare(`SELECT s.session_id, s.module, s.created_at, s.job_title, s.usecase ${started} ORDER BY s.created_at DESC, s.session_id LIMIT ? OFFSET ?`)
      .all(kind, user.sub, limit, skip) as { session_id: string; module: string; created_at: number; job_title: string | null; usecase: string | null }[];
    const summary = (r: (typeof rows)[number]) => ({
      session_id: r.session_id,
      module: r.module,
      timestamp: iso(r.created_at),
      // What the user called the session, for the lists to show beside its date.
      ...(r.job_title ? { job_title: r.job_title } : {}),
      ...(r.usecase ? { usecase: r.usecase } : {}),
    });
    return { body: { total_sessions: total, sessions: rows.map(summary) } };
  }

  async function sessionDetails(ctx: Ctx): Promise<Reply> {
    const user = await caller(ctx, db, tokens);
    const id = ctx.url.searchParams.get("session_id");
    if (!id) throw new HttpError(400, { error: "session_id is required" });
    const s = getSession.get(id, kind) as SessionRow | undefined;
    // Someone else's session reads as unknown: its existence is not the caller's business.
    if (!s || s.user_sub !== user.sub) throw new HttpError(404, { error: "Session not found" });
    const messages = db.prepare("SELECT sender, content, timestamp, metadata FROM messages WHERE session_id = ? ORDER BY timestamp, id").all(id) as {
      sender: string; content: string; timestamp: number; metadata: string | null;
    }[];
    return {
      body: {
        session_id: s.session_id,
        module: s.module,
        timestamp: iso(s.created_at),
        messages: messages.map((m) => ({ sender: m.sender, content: m.content, timestamp: iso(m.timestamp), ...(m.metadata ? { metadata: JSON.parse(m.metadata) } : {}) })),
      },
    };
  }

  function setHooks(body: Record<string, unknown>): Reply {
    if (body.dropOpenSockets === true) for (const ws of sockets) ws.terminate();
    if (typeof body.dropOnNextMessage === "boolean") hooks.dropOnNextMessage = body.dropOnNextMessage;
    if (typeof body.invalidJsonOnNextMessage === "boolean") hooks.invalidJsonOnNextMessage = body.invalidJsonOnNextMessage;
    if (Number.isInteger(body.refuseNextConnections) && (body.refuseNextConnections as number) >= 0) hooks.refuseNextConnections = body.refuseNextConnections as number;
    if (Number.isInteger(body.delayMs) && (body.delayMs as number) >= 0 && (body.delayMs as number) <= 60_000) hooks.delayMs = body.delayMs as number;
    return { body: { ...hooks, openSockets: sockets.size } };
  }

  const routes = [
    { method: "POST" as const, path: "/init_server", handler: initServer },
    { method: "GET" as const, path: "/get_session_ids_by_user_id", handler: listSessions },
    { method: "GET" as const, path: "/get_session_by_id", handler: sessionDetails },
  ];
  if (opts.hooksEnabled) {
    routes.push({ method: "POST" as const, path: "/__devstack/socket-hooks", handler: async (ctx: Ctx) => setHooks(await ctx.json()) });
    routes.push({ method: "GET" as const, path: "/__devstack/socket-log", handler: async () => ({ body: { events: log } }) });
  }
  const server = createService({ name: kind, origins: opts.origins, allowHeaders: ["authorization", "content-type"], routes, log: opts.log, maxBodyBytes: 11 << 20 });

  // ---- the answer socket ------------------------------------------------------------------
  const wss = new WebSocketServer({ noServer: true, maxPayload: 16 << 20 });

  function refuse(socket: Duplex, status: number, reason: string) {
    socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  }

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    void (async () => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      if (url.pathname !== "/ws-v2") return refuse(socket, 404, "Not Found");
      if (req.headers.origin !== undefined && !opts.origins.has(req.headers.origin)) return refuse(socket, 403, "Forbidden");
      if (hooks.refuseNextConnections > 0) {
        hooks.refuseNextConnections -= 1;
        note({ kind: "refused", sessionId: url.searchParams.get("session_id") ?? undefined });
        return socket.destroy();
      }
      const sessionId = url.searchParams.get("session_id") ?? "";
      const language = url.searchParams.get("coding_language") || "javascript";
      let sub: string;
      try {
        sub = (await tokens.verifyIdToken(url.searchParams.get("token") ?? "")).sub;
      } catch {
        return refuse(socket, 401, "Unauthorized");
      }
      const s = getSession.get(sessionId, kind) as SessionRow | undefined;
      if (!s || s.user_sub !== sub) return refuse(socket, 404, "Not Found");
      wss.handleUpgrade(req, socket, head, (ws) => {
        const conn: Connection = { ws, session: s, language, noticeShown: false };
        sockets.add(ws);
        const number = ++socketCount;
        note({ kind: "opened", socket: number, sessionId });
        opts.log?.(`[${kind}] answer socket opened for session ${sessionId}`);
        ws.on("close", (code) => {
          conn.answering?.abort("closed");
          sockets.delete(ws);
          note({ kind: "closed", socket: number, sessionId, code });
        });
        ws.on("error", () => ws.terminate());
        let queue = Promise.resolve();
        ws.on("message", (data, isBinary) => {
          const summary = frameSummary(isBinary ? "" : data.toString("utf8"));
          note({ kind: "frame", socket: number, sessionId, ...summary });
          // A model's answer gives way at once to the next question or to Stop; the provider sees
          // its connection end. (Example answers are short and play out in order.)
          if (summary.messageType === names.question || summary.messageType === "Vision") conn.answering?.abort("superseded");
          if (summary.messageType === "CloseConnection") conn.answering?.abort("closed");
          queue = queue.then(() => onFrame(conn, isBinary ? "" : data.toString("utf8"))).catch((e) => {
            console.error(`[${kind}] answer failed:`, e);
          });
        });
      });
    })();
  });

  // A frame's type, and its text when it is a question; images are left out.
  function frameSummary(raw: string): Pick<SocketEvent, "messageType" | "text"> {
    try {
      const msg = JSON.parse(raw);
      const messageType = typeof msg?.message_type === "string" ? msg.message_type : undefined;
      return messageType === names.question && typeof msg.content_text === "string" ? { messageType, text: msg.content_text } : { messageType };
    } catch {
      return {};
    }
  }

  async function stream(ws: WebSocket, frames: unknown[]) {
    for (const f of frames) {
      if (ws.readyState !== ws.OPEN) return;
      await sleep(CHUNK_INTERVAL_MS + hooks.delayMs);
      ws.send(JSON.stringify(f));
    }
  }

  /** The conversation so far as the model reads it: questions, answers, screenshot answers. */
  function conversation(sessionId: string): AnswerContext["history"] {
    const out: AnswerContext["history"] = [];
    for (const m of getConversation.all(sessionId) as { sender: string; content: string; metadata: string | null }[]) {
      if (m.metadata?.includes('"failed"')) continue; // what went wrong is no part of the conversation
      if (m.sender === names.question) out.push({ role: "user", text: m.content });
      else if (m.sender === names.answerSender) out.push({ role: "assistant", text: m.content });
      else if (m.sender === "VisionAI") out.push({ role: "user", text: "(a screenshot of my screen)" }, { role: "assistant", text: m.content });
    }
    return out;
  }

  const send = (ws: WebSocket, frame: unknown) => {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
  };

  async function modelAnswer(conn: Connection, answerer: Answerer, input: { text: string } | { image: Uint8Array; caption: string }) {
    const { ws, session } = conn;
    const vision = "image" in input;
    const history = conversation(session.session_id);
    if (!vision) addMessage(session.session_id, names.question, input.text);
    const controller = new AbortController();
    conn.answering = controller;
    const context: AnswerContext = {
      kind,
      jobTitle: session.job_title,
      usecase: session.usecase,
      extraContext: session.extra_context,
      document: session.document_text,
      codingLanguage: conn.language,
      history,
    };
    send(ws, { type: vision ? "vision_ai_start" : names.start });
    const outcome = await answerer.answer({
      system: systemPrompt(context),
      messages: answerMessages(context, vision ? { image: input.image } : { text: input.text }),
      image: vision,
      signal: controller.signal,
      onText: (t) => send(ws, vision ? { type: "ai_response", speaker_id: "VisionAI", text: t } : { type: "ai_streaming", speaker_id: names.speaker, text: t }),
    });
    if (conn.answering === controller) conn.answering = undefined;
    const finalType = vision ? "VisionAI" : names.final;
    const sender = vision ? "VisionAI" : names.answerSender;
    if (outcome.kind === "aborted") {
      // Cut short by the next question: what was already on screen stays in the list and the history.
      if (controller.signal.reason === "superseded" && outcome.text.trim() !== "") {
        const content = `${outcome.text}\n\n*Stopped for the next question.*`;
        addMessage(session.session_id, sender, content);
        send(ws, { message_type: finalType, content_text: content });
      }
      return;
    }
    if (outcome.kind === "failed") {
      const content = outcome.text.trim() ? `${outcome.text}\n\n> ${outcome.message}` : outcome.message;
      addMessage(session.session_id, sender, content, { failed: "model" });
      send(ws, { message_type: finalType, content_text: content });
      return;
    }
    const answer = outcome.text.trim() === "" ? "The model gave an empty answer. Ask again." : outcome.text;
    const code = !vision && names.coding ? firstCodeBlock(answer, conn.language) : undefined;
    const traceId = randomUUID();
    const cost = outcome.usage ? outcome.usage.inputTokens + outcome.usage.outputTokens : answerCost(answer);
    db.transaction(() => {
      insTrace.run(traceId, session.session_id, session.user_sub, cost);
      if (vision) addMessage(session.session_id, "Vision-Image-Analysis", input.caption);
      addMessage(session.session_id, sender, answer);
      if (code) addMessage(session.session_id, "CodingAI", code);
    })();
    if (vision) send(ws, { message_type: "ImageAnalysisResult", image_caption: input.caption, image_content: `${input.caption}, solved by ${answerer.modelId}.` });
    if (code) {
      send(ws, { type: "coding_ai_start" });
      send(ws, { type: "coding_ai_response", text: code });
    }
    send(ws, { message_type: finalType, content_text: answer, trace_id: traceId });
  }

  // The first example answer of a connection says what it is and how to get real ones.
  function labelled(conn: Connection, answer: string): string {
    if (conn.noticeShown) return answer;
    conn.noticeShown = true;
    return `${EXAMPLE_NOTICE}\n\n${answer}`;
  }

  async function onFrame(conn: Connection, text: string) {
    const { ws, session, language } = conn;
    if (hooks.dropOnNextMessage) {
      hooks.dropOnNextMessage = false;
      ws.terminate(); // no close frame: the page sees 1006
      return;
    }
    if (hooks.invalidJsonOnNextMessage) {
      hooks.invalidJsonOnNextMessage = false;
      ws.send("{ this is not json");
    }
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(text);
      if (typeof msg !== "object" || msg === null) throw new Error("not an object");
    } catch {
      ws.send(JSON.stringify({ type: "error", message: "Frames must be JSON objects" }));
      return;
    }
    const user = userBySub(db, session.user_sub);
    if (!user) return ws.close(1008, "Unknown user");
    const type = msg.message_type;
    if (type === "CloseConnection") {
      ws.close(1000, "Session closed");
      return;
    }
    if (type === names.question) {
      const question = typeof msg.content_text === "string" ? msg.content_text : "";
      if (question.trim() === "") return ws.send(JSON.stringify({ type: "error", message: "content_text is empty" }));
      if (opts.answerer) return modelAnswer(conn, opts.answerer, { text: question });
      addMessage(session.session_id, names.question, question);
      const answer = labelled(conn, textAnswer(question));
      const frames: unknown[] = [{ type: names.start }];
      for (const c of chunks(answer)) frames.push({ type: "ai_streaming", speaker_id: names.speaker, text: c });
      let code: string | undefined;
      if (names.coding && asksForCode(question)) {
        code = codeAnswer(question, language);
        frames.push({ type: "coding_ai_start" }, { type: "coding_ai_response", text: code });
      }
      const traceId = randomUUID();
      frames.push({ message_type: names.final, content_text: answer, trace_id: traceId });
      insTrace.run(traceId, session.session_id, session.user_sub, answerCost(answer, code ?? ""));
      addMessage(session.session_id, names.answerSender, answer);
      if (code) addMessage(session.session_id, "CodingAI", code);
      return stream(ws, frames);
    }
    if (type === "Vision") {
      const image = typeof msg.content_image === "string" ? msg.content_image : "";
      const seen = describeImage(image);
      if (opts.answerer && seen.png) return modelAnswer(conn, opts.answerer, { image: seen.png, caption: seen.caption });
      // An image that is no PNG gets the fixed reply, with a model too.
      if (!opts.answerer) seen.answer = labelled(conn, seen.answer);
      addMessage(session.session_id, "Vision-Image-Analysis", seen.content);
      const traceId = randomUUID();
      insTrace.run(traceId, session.session_id, session.user_sub, answerCost(seen.answer));
      addMessage(session.session_id, "VisionAI", seen.answer);
      const frames: unknown[] = [{ type: "vision_ai_start" }];
      for (const c of chunks(seen.answer, 3)) frames.push({ type: "ai_response", speaker_id: "VisionAI", text: c });
      frames.push({ message_type: "ImageAnalysisResult", image_caption: seen.caption, image_content: seen.content });
      frames.push({ message_type: "VisionAI", content_text: seen.answer, trace_id: traceId });
      return stream(ws, frames);
    }
    ws.send(JSON.stringify({ type: "error", message: `Unknown message_type ${JSON.stringify(type)}` }));
  }

  return {
    server,
    hooks,
    log,
    closeSockets() {
      for (const ws of sockets) ws.terminate();
      wss.close();
    },
  };
}
