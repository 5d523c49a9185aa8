import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";

/** A failure with the status and body the client should see. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {
    super(typeof body === "object" && body && "message" in body ? String((body as { message: unknown }).message) : `HTTP ${status}`);
  }
}

export interface Reply {
  status?: number;
  /** Objects and arrays go out as JSON, strings as they are, undefined as an empty body. */
  body?: unknown;
  headers?: Record<string, string>;
}

export interface Ctx {
  req: IncomingMessage;
  url: URL;
  /** The raw body, read on demand with the service's size limit. */
  body(): Promise<Buffer>;
  json<T = Record<string, unknown>>(): Promise<T>;
}

export type Handler = (ctx: Ctx) => Promise<Reply> | Reply;

export interface Route {
  method: "GET" | "POST";
  path: string;
  /** Matches every path that starts with `path`. */
  prefix?: boolean;
  handler: Handler;
}

export interface ServiceOptions {
  name: string;
  origins: Set<string>;
  /** Request headers a page may send cross-origin (lower case). */
  allowHeaders: string[];
  routes: Route[];
  /** Body of unknown paths and of failures not raised as HttpError. */
  errorBody?: (status: number, message: string) => unknown;
  maxBodyBytes?: number;
  log?: (line: string) => void;
}

const defaultErrorBody = (_status: number, message: string) => ({ error: message });

export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (c: Buffer) => {
      size += c.length;
      if (size > limit) {
        reject(new HttpError(413, { error: `Request body larger than ${limit} bytes` }));
        req.resume();
        return;
      }
      chunks.push(c);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

/** Adds the CORS answer for an allowed page origin; tells whether the origin may call at all. */
export function applyCors(req: IncomingMessage, res: ServerResponse, origins: Set<string>): boolean {
  const origin = req.headers.origin;
  res.setHeader("Vary", "Origin");
  if (origin === undefined) return true; // not a browser page: nothing to answer
  if (!origins.has(origin)) return false;
  res.setHeader("Access-Control-Allow-Origin", origin);
  res.setHeader("Access-Control-Expose-Headers", "x-amzn-requestid, x-amzn-errortype");
  return true;
}

export function send(res: ServerResponse, reply: Reply, contentType = "application/json"): void {
  const status = reply.status ?? 200;
  let payload: string | Buffer = "";
  if (Buffer.isBuffer(reply.body)) payload = reply.body;
  else if (typeof reply.body === "string") payload = reply.body;
  else if (reply.body !== undefined) payload = JSON.stringify(reply.body);
  const headers: Record<string, string> = { ...reply.headers };
  if (payload.length > 0 && !Object.keys(headers).some((h) => h.toLowerCase() === "content-type")) {
    headers["Content-Type"] = contentType;
  }
  res.writeHead(status, headers);
  res.end(payload);
}

/** One HTTP service: routing, CORS for the allowed page origins, body limits and uniform errors. */
export function createService(opts: ServiceOptions): Server {
  const errorBody = opts.errorBody ?? defaultErrorBody;
  const limit = opts.maxBodyBytes ?? 1 << 20;
  const log = opts.log ?? ((line: string) => console.log(line));
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const started = Date.now();
    res.on("finish", () => {
      // The path only: query strings may carry credentials.
      log(`[${opts.name}] ${req.method} ${url.pathname} ${res.statusCode} ${Date.now() - started}ms`);
    });
    const originOk = applyCors(req, res, opts.origins);
    if (req.method === "OPTIONS") {
      if (!originOk || req.headers.origin === undefined) return send(res, { status: 403 });
      const wanted = String(req.headers["access-control-request-headers"] ?? "")
        .split(",")
        .map((h) => h.trim().toLowerCase())
        .filter(Boolean);
      const refused = wanted.filter((h) => !opts.allowHeaders.includes(h));
      if (refused.length > 0) return send(res, { status: 403 });
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.setHeader("Access-Control-Allow-Headers", opts.allowHeaders.join(", "));
      res.setHeader("Access-Control-Max-Age", "600");
      return send(res, { status: 204 });
    }
    if (!originOk) return send(res, { status: 403, body: errorBody(403, "Origin not allowed") });
    const route = opts.routes.find((r) => (r.prefix ? url.pathname.startsWith(r.path) : r.path === url.pathname));
    if (!route) return send(res, { status: 404, body: errorBody(404, `No such path: ${url.pathname}`) });
    if (route.method !== req.method) return send(res, { status: 405, body: errorBody(405, `Use ${route.method} for ${url.pathname}`) });
    let cached: Promise<Buffer> | undefined;
    const ctx: Ctx = {
      req,
      url,
      body: () => (cached ??= readBody(req, limit)),
      json: async <T>() => {
        const raw = await ctx.body();
        if (raw.length === 0) return {} as T;
        try {
          return JSON.parse(raw.toString("utf8")) as T;
        } catch {
          throw new HttpError(400, errorBody(400, "The request body is not valid JSON"));
        }
      },
    };
    try {
      send(res, await route.handler(ctx));
    } catch (e) {
      if (e instanceof HttpError) {
        send(res, { status: e.status, body: e.body, headers: e.headers });
      } else {
        console.error(`[${opts.name}] ${req.method} ${url.pathname} failed:`, e);
        send(res, { status: 500, body: errorBody(500, "Internal error") });
      }
    }
  });
  return server;
}

export function listen(server: Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      const addr = server.address();
      resolve(typeof addr === "object" && addr ? addr.port : port);
    });
  });
}
