import type Database from "better-sqlite3";
import { findUser, userBySub, type UserRow } from "./db.ts";
import { createService, HttpError, type Ctx } from "./http.ts";
import { authorize, type TokenIssuer } from "./tokens.ts";

export interface AccountOptions {
  db: Database.Database;
  tokens: TokenIssuer;
  origins: Set<string>;
  log?: (line: string) => void;
}

const PAGE_HEADERS = ["authorization", "content-type"];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The signed-in caller's account row; a valid token for a user that no longer exists is refused. */
export async function caller(ctx: Ctx, db: Database.Database, tokens: TokenIssuer): Promise<UserRow> {
  const claims = await authorize(ctx.req, tokens);
  const user = userBySub(db, claims.sub);
  if (!user) throw new HttpError(401, { error: "Unknown user" });
  return user;
}

/** The account a request names by `user_id` must be the caller's own. */
export function requireOwnUserId(user: UserRow, given: unknown): void {
  if (given === undefined || given === null || given === "") return;
  if (String(given) !== user.user_id) throw new HttpError(403, { error: "user_id does not belong to the signed-in user" });
}

function workspacesOf(db: Database.Database, sub: string) {
  return db.prepare("SELECT id, name FROM workspaces WHERE user_sub = ? ORDER BY id").all(sub) as { id: number; name: string }[];
}

export function backendService(opts: AccountOptions) {
  const { db, tokens } = opts;
  return createService({
    name: "backend",
    origins: opts.origins,
    allowHeaders: PAGE_HEADERS,
    log: opts.log,
    routes: [
      {
        method: "POST",
        path: "/api/v3/user/check",
        handler: async (ctx) => {
          const { email } = await ctx.json<{ email?: unknown }>();
          if (typeof email !== "string" || !EMAIL.test(email)) {
            throw new HttpError(400, { error: true, result: false, message: "A valid email is required" });
          }
          const found = findUser(db, email) !== undefined;
          return {
            body: found
              ? { error: false, result: true, message: "User exists" }
              : { error: false, result: false, message: "No account found with this email. Please sign up first." },
          };
        },
      },
      {
        method: "POST",
        path: "/api/v1/login",
        handler: async (ctx) => {
          const user = await caller(ctx, db, tokens);
          return {
            body: {
              result: {
                user_data: {
                  user_id: user.user_id,
                  first_name: user.first_name,
                  last_name: user.last_name,
                  email: user.email,
                  createdAt: user.created_at,
                  workspaces: workspacesOf(db, user.sub),
                },
              },
            },
          };
        },
      },
    ],
  });
}

interface BalanceRow {
  total_tokens: number;
  consumed_tokens: number;
  paid_subscription: number;
  paid_subscription_end_date: string | null;
  updated_at: string;
  account_disabled: number;
  account_disabled_reason: string;
}

export function tokenRecord(db: Database.Database, sub: string) {
  const b = db.prepare("SELECT * FROM balances WHERE user_sub = ?").get(sub) as BalanceRow | undefined;
  if (!b) throw new HttpError(404, { error: "No token balance for this user" });
  return {
    totalTokens: b.total_tokens,
    consumedTokens: b.consumed_tokens,
    accountDisabled: b.account_disabled === 1,
    accountDisabledReason: b.account_disabled_reason,
    paid_subscription: b.paid_subscription === 1,
    paid_subscription_end_date: b.paid_subscription_end_date,
    updatedAt: b.updated_at,
  };
}

export function chatService(opts: AccountOptions) {
  const { db, tokens } = opts;
  const findTrace = db.prepare("SELECT user_sub, cost, charged FROM traces WHERE trace_id = ?");
  const markCharged = db.prepare("UPDATE traces SET charged = 1 WHERE trace_id = ? AND charged = 0");
  const consume = db.prepare("UPDATE balances SET consumed_tokens = consumed_tokens + ? WHERE user_sub = ?");
  // One transaction, so two reports of the same answer racing each other charge it once.
  const charge = db.transaction((traceId: string, sub: string, cost: number) => {
    if (markCharged.run(traceId).changes === 0) return 0;
    consume.run(cost, sub);
    return cost;
  });

  return createService({
    name: "chat",
    origins: opts.origins,
    allowHeaders: PAGE_HEADERS,
    log: opts.log,
    routes: [
      {
        method: "GET",
        path: "/api/v1/user-account/settings",
        handler: async (ctx) => {
          const user = await caller(ctx, db, tokens);
          return { body: { result: { user_id: user.user_id, email: user.email } } };
        },
      },
      {
        method: "GET",
        path: "/api/v1/get/tokens",
        handler: async (ctx) => {
          const user = await caller(ctx, db, tokens);
          return { body: { result: tokenRecord(db, user.sub) } };
        },
      },
      {
        method: "POST",
        path: "/api/v1/set/tokens",
        handler: async (ctx) => {
          const user = await caller(ctx, db, tokens);
          const body = await ctx.json<{ trace_id?: unknown; user_id?: unknown; workspaceid?: unknown }>();
          if (typeof body.trace_id !== "string" || body.trace_id === "") throw new HttpError(400, { error: "trace_id is required" });
          requireOwnUserId(user, body.user_id);
          if (body.workspaceid !== undefined && body.workspaceid !== null && body.workspaceid !== "") {
            const ids = workspacesOf(db, user.sub).map((w) => String(w.id));
            if (!ids.includes(String(body.workspaceid))) throw new HttpError(403, { error: "workspaceid does not belong to the signed-in user" });
          }
          const trace = findTrace.get(body.trace_id) as { user_sub: string; cost: number; charged: number } | undefined;
          if (!trace || trace.user_sub !== user.sub) throw new HttpError(404, { error: "Unknown trace_id" });
          const charged = charge(body.trace_id, user.sub, trace.cost);
          const rec = tokenRecord(db, user.sub);
          return {
            body: {
              result: { trace_id: body.trace_id, charged, consumedTokens: rec.consumedTokens, totalTokens: rec.totalTokens },
              message: charged > 0 ? "Usage recorded" : "Usage was already recorded for this trace",
            },
          };
        },
      },
    ],
  });
}
