// Question → first answer chunk on the answer socket with a model whose first token comes 300 ms
// after the request. The services' own share is the time from the question to the provider's
// reading the request plus the time from the provider's first word to its frame at the client.
// Target: p99 < 30 ms over 200 questions.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { WebSocket as WebSocketType } from "ws";
import { credential, getJson, testStack } from "../../devstack/test/helpers.ts";
import { startFakeProvider } from "../../devstack/test/fake-provider.ts";

// The dev stack's own packages: this file lives outside its folder.
const { WebSocket } = createRequire(new URL("../../devstack/package.json", import.meta.url))("ws") as { WebSocket: typeof WebSocketType };
const QUESTIONS = Number(process.env.KELVANE_BENCH_QUESTIONS ?? 200);
const FIRST_TOKEN_MS = 300;
const fixture = JSON.parse(readFileSync(new URL("../../devstack/fixtures/seed.json", import.meta.url), "utf8"));
const demo = fixture.users.find((u: { email: string }) => u.email === "demo@kelvane.example");

const fake = await startFakeProvider(() => ({ words: ["First ", "words ", "of ", "the ", "answer."], firstTokenMs: FIRST_TOKEN_MS }));
const stack = await testStack(["interview"], { model: { provider: "openai-compatible", baseURL: `${fake.url}/v1`, model: "bench" } });
try {
  const token = (await stack.tokens.issue({ sub: demo.sub, email: demo.email }, Math.floor(Date.now() / 1000))).idToken;
  const form = new FormData();
  form.append("resume_file", new Blob([new TextEncoder().encode("Ada Example\nStaff engineer")]), "cv.txt");
  form.append("resume_file_type", "txt");
  form.append("job_title", "Engineer");
  form.append("user_id", demo.userId);
  const id = (await getJson(`${stack.urls.interview}/init_server`, { method: "POST", headers: credential(token), body: form })).body.session_id;
  const ws = new WebSocket(`${stack.urls.interview!.replace("http", "ws")}/ws-v2?session_id=${id}&coding_language=python&token=${token}`, { headers: { Origin: "kelvane://localhost" } });
  await new Promise((r, j) => ws.once("open", r).once("error", j));
  let onFrame: (f: Record<string, unknown>) => void = () => {};
  ws.on("message", (d) => onFrame(JSON.parse(d.toString())));
  const until = (pred: (f: Record<string, unknown>) => boolean) => new Promise<number>((r) => (onFrame = (f) => pred(f) && r(performance.now())));

  const parts: [number, number][] = [];
  for (let i = 0; i < QUESTIONS + 10; i++) {
    const firstChunk = until((f) => f.type === "ai_streaming");
    const sent = performance.now();
    ws.send(JSON.stringify({ message_type: "Interviewer", content_text: `Question ${i}?`, content_image: "None" }));
    const n = fake.requests.length;
    const chunkAt = await firstChunk;
    const asked = fake.requests[n];
    await until((f) => f.message_type === "AI");
    if (i >= 10) parts.push([asked.receivedAt - sent, chunkAt - asked.firstWordAt!]); // the first ten warm up
  }
  ws.close();
  const own = parts.map(([toProvider, toClient]) => toProvider + toClient).sort((a, b) => a - b);
  const at = (p: number) => own[Math.min(own.length - 1, Math.ceil((p / 100) * own.length) - 1)];
  console.log(`question -> first chunk, our share over ${own.length} questions (provider's first token at ${FIRST_TOKEN_MS} ms): p50 ${at(50).toFixed(1)} ms, p99 ${at(99).toFixed(1)} ms, max ${own.at(-1)!.toFixed(1)} ms`);
  const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`  of which question -> request at the provider p50 ${median(parts.map((p) => p[0])).toFixed(1)} ms, first word -> frame p50 ${median(parts.map((p) => p[1])).toFixed(1)} ms`);
  const ok = at(99) < 30;
  console.log(ok ? "PASS p99 < 30 ms" : "FAIL p99 >= 30 ms");
  process.exitCode = ok ? 0 : 1;
} finally {
  await stack.stop();
  await fake.close();
}
