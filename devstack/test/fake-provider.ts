// A language-model service on loopback that speaks the two wire protocols the providers use:
// OpenAI chat completions (POST /v1/chat/completions, server-sent events with a usage chunk) and
// Anthropic messages (POST /v1/messages, named server-sent events). Tests script its replies and
// read what it was asked. Run as a program it prints {"url"} and answers every request with
// FAKE_PROVIDER_WORDS after FAKE_PROVIDER_FIRST_TOKEN_MS.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export type Reply =
  | { status: number; body?: unknown; headers?: Record<string, string> }
  | { words: string[]; firstTokenMs?: number; gapMs?: number; usage?: { input: number; output: number } };

export interface SeenRequest {
  path: string;
  headers: IncomingMessage["headers"];
  body: Record<string, unknown>;
  /** performance.now() when the request was read, and when its first word was written. */
  receivedAt: number;
  firstWordAt?: number;
  /** For streamed replies: whether the client hung up before the last event, and when. */
  outcome?: { kind: "complete" } | { kind: "hung-up"; at: number; wordsSent: number };
}

export interface FakeProvider {
  url: string;
  requests: SeenRequest[];
  /** Replies for the next requests, in order; then `fallback`. */
  replies: Reply[];
  fallback: (req: SeenRequest) => Reply;
  /** Resolves when the request numbered `i` (from 0) has ended either way. */
  ended(i: number): Promise<SeenRequest>;
  close(): Promise<void>;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function errorBody(path: string, status: number): unknown {
  const openai = { 401: "invalid_api_key", 404: "model_not_found", 429: "rate_limit_exceeded" }[status] ?? "server_error";
  // Like the real ones, the texts quote part of the key: the services must never pass them on.
  if (path.endsWith("/messages")) return { type: "error", error: { type: status === 401 ? "authentication_error" : "api_error", message: "invalid x-api-key sk-ant-…LEAK" } };
  return { error: { message: "Incorrect API key provided: sk-…LEAK", type: "invalid_request_error", code: openai } };
}

export async function startFakeProvider(fallback: FakeProvider["fallback"] = () => ({ words: ["Hello", " there."] })): Promise<FakeProvider> {
  const requests: SeenRequest[] = [];
  const waiters = new Map<number, (r: SeenRequest) => void>();
  const endings = new Map<number, Promise<SeenRequest>>();
  const fake: FakeProvider = {
    url: "",
    requests,
    replies: [],
    fallback,
    ended(i) {
      if (!endings.has(i)) endings.set(i, new Promise((r) => waiters.set(i, r)));
      return endings.get(i)!;
    },
    close: () => new Promise((r) => {
      server.close(() => r());
      server.closeAllConnections();
    }),
  };
  const finish = (i: number) => {
    fake.ended(i);
    waiters.get(i)!(requests[i]);
  };

  async function handle(req: IncomingMessage, res: ServerResponse) {
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const seen: SeenRequest = { path: req.url ?? "", headers: req.headers, body: JSON.parse(Buffer.concat(chunks).toString("utf8") || "{}"), receivedAt: performance.now() };
    const i = requests.push(seen) - 1;
    const reply = fake.replies.shift() ?? fake.fallback(seen);
    const anthropic = seen.path.endsWith("/messages");
    if ("status" in reply) {
      res.writeHead(reply.status, { "content-type": "application/json", ...reply.headers });
      res.end(JSON.stringify(reply.body ?? errorBody(seen.path, reply.status)));
      return finish(i);
    }
    let sent = 0;
    let hungUp = false;
    res.on("close", () => {
      if (!res.writableFinished) {
        hungUp = true;
        seen.outcome = { kind: "hung-up", at: Date.now(), wordsSent: sent };
        finish(i);
      }
    });
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    const model = String(seen.body.model);
    const usage = reply.usage ?? { input: 100, output: reply.words.length };
    const event = (name: string, data: unknown) => res.write(anthropic ? `event: ${name}\ndata: ${JSON.stringify(data)}\n\n` : `data: ${JSON.stringify(data)}\n\n`);
    const chunk = (delta: unknown, finish: string | null = null) =>
      event("", { id: "chatcmpl-fake", object: "chat.completion.chunk", created: Math.floor(Date.now() / 1000), model, choices: [{ index: 0, delta, finish_reason: finish }] });
    if (anthropic) {
      event("message_start", { type: "message_start", message: { id: "msg_fake", type: "message", role: "assistant", content: [], model, stop_reason: null, stop_sequence: null, usage: { input_tokens: usage.input, output_tokens: 1 } } });
      event("content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
    } else {
      chunk({ role: "assistant", content: "" });
    }
    await sleep(reply.firstTokenMs ?? 0);
    for (const word of reply.words) {
      if (hungUp) return;
      if (anthropic) event("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: word } });
      else chunk({ content: word });
      seen.firstWordAt ??= performance.now();
      sent++;
      await sleep(reply.gapMs ?? 0);
    }
    if (hungUp) return;
    if (anthropic) {
      event("content_block_stop", { type: "content_block_stop", index: 0 });
      event("message_delta", { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: usage.output } });
      event("message_stop", { type: "message_stop" });
    } else {
      chunk({}, "stop");
      event("", { id: "chatcmpl-fake", object: "chat.completion.chunk", created: Math.floor(Date.now() / 1000), model, choices: [], usage: { prompt_tokens: usage.input, completion_tokens: usage.output, total_tokens: usage.input + usage.output } });
      res.write("data: [DONE]\n\n");
    }
    seen.outcome = { kind: "complete" };
    res.end();
    finish(i);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      res.destroy(e);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  fake.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return fake;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const words = (process.env.FAKE_PROVIDER_WORDS ?? "Hello there.").split(/(?<=\s)/);
  const firstTokenMs = Number(process.env.FAKE_PROVIDER_FIRST_TOKEN_MS ?? 0);
  const fake = await startFakeProvider(() => ({ words, firstTokenMs }));
  process.stdout.write(JSON.stringify({ url: fake.url }) + "\n");
  process.on("SIGTERM", () => void fake.close().then(() => process.exit(0)));
}
