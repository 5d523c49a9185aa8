import { createHash, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import type Database from "better-sqlite3";
import { findUser, userBySub, type MfaType, type UserRow } from "../db.ts";
import { createService, HttpError, type Ctx, type Reply } from "../http.ts";
import type { TokenIssuer } from "../tokens.ts";
import { claimSignature, N, parseClaimTimestamp, serverChallenge, sessionKey, signatureMatches, type ServerChallenge } from "./srp.ts";

const AMZ_JSON = "application/x-amz-json-1.1";
const TARGET_PREFIX = "AWSCognitoIdentityProviderService.";
const PENDING_TTL_MS = 5 * 60_000;
const CLOCK_SKEW_MS = 5 * 60_000;
const REFRESH_TTL_MS = 30 * 24 * 3600_000;
const MAX_PENDING = 10_000;
// The pool's published lockout: five failures are free, then 2^(n-5) s up to about 15 minutes;
// 15 minutes without an attempt after a lockout forgets the failures.
const FREE_FAILURES = 5;
const MAX_LOCKOUT_MS = 15 * 60_000;
const LOCKOUT_RESET_MS = 15 * 60_000;

interface PendingLogin extends ServerChallenge {
  sub: string;
  A: bigint;
  expiresAt: number;
}

interface PendingMfa {
  sub: string;
  type: MfaType;
  expiresAt: number;
}

interface Failures {
  count: number;
  lockedUntil: number;
  lastAttempt: number;
}

function cognitoError(type: string, message: string, status = 400): HttpError {
  return new HttpError(status, { __type: type, message }, { "Content-Type": AMZ_JSON, "x-amzn-ErrorType": `${type}:` });
}

const wrongPassword = () => cognitoError("NotAuthorizedException", "Incorrect username or password.");
const lockedOut = () => cognitoError("NotAuthorizedException", "Password attempts exceeded");
const hashToken = (t: string) => createHash("sha256").update(t).digest("hex");

function str(obj: unknown, key: string): string {
  const v = (obj as Record<string, unknown> | undefined)?.[key];
  if (typeof v !== "string" || v === "") throw cognitoError("InvalidParameterException", `Missing required parameter ${key}`);
  return v;
}

/** Bounded maps of pending sign-in steps, swept of expired entries as they grow. */
class PendingMap<T extends { expiresAt: number }> {
  private readonly map = new Map<string, T>();
  put(key: string, value: T): void {
    const now = Date.now();
    for (const [k, v] of this.map) if (v.expiresAt < now) this.map.delete(k);
    if (this.map.size >= MAX_PENDING) throw cognitoError("TooManyRequestsException", "Too many sign-ins in progress", 429);
    this.map.set(key, value);
  }
  take(key: string): T | undefined {
    const v = this.map.get(key);
    this.map.delete(key);
    return v && v.expiresAt >= Date.now() ? v : undefined;
  }
  peek(key: string): T | undefined {
    const v = this.map.get(key);
    return v && v.expiresAt >= Date.now() ? v : undefined;
  }
  drop(key: string): void {
    this.map.delete(key);
  }
}

export interface IdentityOptions {
  db: Database.Database;
  tokens: TokenIssuer;
  origins: Set<string>;
  log?: (line: string) => void;
  /** Milliseconds since the epoch for lockouts (tests step it). */
  now?: () => number;
  /** Serves GET /__devstack/issued-tokens, for tests that look for the tokens where they must not be. */
  hooksEnabled?: boolean;
}

export interface IssuedSecrets {
  idTokens: string[];
  accessTokens: string[];
  refreshTokens: string[];
}

/** The user-pool JSON API subset the identity client library speaks: SRP sign-in, second factor, refresh. */
export function identityService(opts: IdentityOptions) {
  const { db, tokens } = opts;
  const poolName = tokens.poolId.split("_")[1];
  const logins = new PendingMap<PendingLogin>();
  const mfas = new PendingMap<PendingMfa>();
  // Second-factor sessions already answered, right or wrong: each can be used once.
  const usedMfas = new PendingMap<{ expiresAt: number }>();
  const failures = new Map<string, Failures>();
  const clock = opts.now ?? Date.now;
  // In memory only, and only with the hooks on.
  const issued: IssuedSecrets = { idTokens: [], accessTokens: [], refreshTokens: [] };

  const storeRefresh = db.prepare("INSERT INTO refresh_tokens (hash, user_sub, expires_at, auth_time, origin_jti) VALUES (?, ?, ?, ?, ?)");
  const findRefresh = db.prepare("SELECT user_sub, expires_at, auth_time, origin_jti FROM refresh_tokens WHERE hash = ?");

  /** Refuses a sign-in step while the user is locked out; the refused attempt does not count. */
  function checkLockout(sub: string) {
    const now = clock();
    const f = failures.get(sub);
    if (!f) return;
    if (f.lockedUntil > 0 && now - f.lastAttempt >= LOCKOUT_RESET_MS) {
      failures.delete(sub);
      return;
    }
    f.lastAttempt = now;
    if (now < f.lockedUntil) throw lockedOut();
  }

  function recordFailure(sub: string) {
    const now = clock();
    const f = failures.get(sub) ?? { count: 0, lockedUntil: 0, lastAttempt: now };
    f.count += 1;
    f.lastAttempt = now;
    if (f.count >= FREE_FAILURES) f.lockedUntil = now + Math.min(2 ** (f.count - FREE_FAILURES) * 1000, MAX_LOCKOUT_MS);
    failures.set(sub, f);
  }

  function checkClient(body: Record<string, unknown>) {
    const clientId = str(body, "ClientId");
    if (clientId !== tokens.clientId) throw cognitoError("ResourceNotFoundException", `User pool client ${clientId} does not exist.`);
  }

  function checkEnabled(user: UserRow) {
    if (user.sign_in_disabled) throw cognitoError("NotAuthorizedException", "User is disabled.");
  }

  /** Tokens for a sign-in (with a refresh token) or for a refresh, which keeps the sign-in's time and origin. */
  async function signedIn(user: UserRow, withRefresh: boolean, origin?: { authTime: number; originJti: string }) {
    const now = Math.floor(Date.now() / 1000);
    if (withRefresh) failures.delete(user.sub);
    const t = await tokens.issue({ sub: user.sub, email: user.email }, origin?.authTime ?? now, now, origin?.originJti);
    if (opts.hooksEnabled) {
      issued.idTokens.push(t.idToken);
      issued.accessTokens.push(t.accessToken);
    }
    const result: Record<string, unknown> = {
      AccessToken: t.accessToken,
      ExpiresIn: t.expiresIn,
      IdToken: t.idToken,
      TokenType: "Bearer",
    };
    if (withRefresh) {
      const refresh = randomBytes(48).toString("base64url");
      // Only a hash is kept: the state file never holds a usable credential.
      storeRefresh.run(hashToken(refresh), user.sub, Date.now() + REFRESH_TTL_MS, origin?.authTime ?? now, t.originJti);
      result.RefreshToken = refresh;
      if (opts.hooksEnabled) issued.refreshTokens.push(refresh);
    }
    opts.log?.(`[identity] signed in ${user.email}`);
    return { AuthenticationResult: result, ChallengeParameters: {} };
  }

  function initiateSrp(params: Record<string, unknown>) {
    const username = str(params, "USERNAME");
    const aHex = str(params, "SRP_A");
    if (!/^[0-9a-fA-F]{1,1024}$/.test(aHex)) throw cognitoError("InvalidParameterException", "SRP_A is not a hexadecimal number");
    const A = BigInt("0x" + aHex);
    if (A % N === 0n) throw cognitoError("InvalidParameterException", "SRP_A is not a valid value");
    const user = findUser(db, username);
    if (!user) throw cognitoError("UserNotFoundException", "User does not exist.");
    checkEnabled(user);
    const ch = serverChallenge(BigInt("0x" + user.verifier));
    const secretBlock = randomBytes(64).toString("base64");
    logins.put(secretBlock, { ...ch, A, sub: user.sub, expiresAt: Date.now() + PENDING_TTL_MS });
    return {
      ChallengeName: "PASSWORD_VERIFIER",
      ChallengeParameters: {
        SALT: user.salt,
        SECRET_BLOCK: secretBlock,
        SRP_B: ch.B.toString(16),
        USERNAME: user.sub,
        USER_ID_FOR_SRP: user.sub,
      },
    };
  }

  async function refresh(params: Record<string, unknown>) {
    const token = str(params, "REFRESH_TOKEN");
    const row = findRefresh.get(hashToken(token)) as
      | { user_sub: string; expires_at: number; auth_time: number | null; origin_jti: string | null }
      | undefined;
    if (!row) throw cognitoError("NotAuthorizedException", "Invalid Refresh Token");
    if (row.expires_at < Date.now()) throw cognitoError("NotAuthorizedException", "Refresh Token has expired");
    const user = userBySub(db, row.user_sub);
    if (!user) throw cognitoError("NotAuthorizedException", "Invalid Refresh Token");
    checkEnabled(user);
    // Rows kept before the sign-in's claims were stored start a new origin.
    const origin = row.auth_time !== null && row.origin_jti !== null ? { authTime: row.auth_time, originJti: row.origin_jti } : undefined;
    return signedIn(user, false, origin);
  }

  async function passwordVerifier(resp: Record<string, unknown>) {
    const block = str(resp, "PASSWORD_CLAIM_SECRET_BLOCK");
    const username = str(resp, "USERNAME");
    const timestamp = str(resp, "TIMESTAMP");
    const signature = str(resp, "PASSWORD_CLAIM_SIGNATURE");
    // Single use: a replayed or unknown block fails like a wrong password.
    const pending = logins.take(block);
    if (!pending || pending.sub !== username) throw wrongPassword();
    const when = parseClaimTimestamp(timestamp);
    if (when === undefined) throw cognitoError("InvalidParameterException", "TIMESTAMP is not in the expected format");
    if (Math.abs(when - Date.now()) > CLOCK_SKEW_MS) throw wrongPassword();
    const user = userBySub(db, pending.sub);
    if (!user) throw wrongPassword();
    checkLockout(user.sub);
    let key: Buffer;
    try {
      key = sessionKey(pending.A, pending, BigInt("0x" + user.verifier));
    } catch {
      recordFailure(user.sub);
      throw wrongPassword();
    }
    const expected = claimSignature(key, poolName, user.sub, Buffer.from(block, "base64"), timestamp);
    if (!signatureMatches(expected, signature)) {
      recordFailure(user.sub);
      throw wrongPassword();
    }
    checkEnabled(user);
    if (user.mfa_type) {
      const session = randomBytes(48).toString("base64");
      mfas.put(session, { sub: user.sub, type: user.mfa_type, expiresAt: Date.now() + PENDING_TTL_MS });
      const params =
        user.mfa_type === "SMS_MFA"
          ? { CODE_DELIVERY_DELIVERY_MEDIUM: "SMS", CODE_DELIVERY_DESTINATION: user.mfa_destination ?? "+*******0000" }
          : {};
      return { ChallengeName: user.mfa_type, ChallengeParameters: params, Session: session };
    }
    return signedIn(user, true);
  }

  async function mfaAnswer(name: MfaType, body: Record<string, unknown>, resp: Record<string, unknown>) {
    const session = str(body, "Session");
    if (usedMfas.peek(session)) throw cognitoError("NotAuthorizedException", "Invalid session for the user, session can only be used once.");
    const pending = mfas.peek(session);
    if (!pending) throw cognitoError("NotAuthorizedException", "Invalid session for the user, session is expired.");
    if (pending.type !== name) throw cognitoError("InvalidParameterException", `The pending challenge is ${pending.type}, not ${name}`);
    const code = str(resp, name === "SMS_MFA" ? "SMS_MFA_CODE" : "SOFTWARE_TOKEN_MFA_CODE");
    mfas.drop(session);
    usedMfas.put(session, { expiresAt: pending.expiresAt });
    const user = userBySub(db, pending.sub);
    if (!user) throw cognitoError("NotAuthorizedException", "Invalid session for the user, session is expired.");
    checkLockout(user.sub);
    const expected = Buffer.from(user.mfa_code ?? "");
    const given = Buffer.from(code);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      recordFailure(user.sub);
      throw cognitoError("CodeMismatchException", "Invalid code received for user");
    }
    return signedIn(user, true);
  }

  async function handle(ctx: Ctx): Promise<Reply> {
    const target = String(ctx.req.headers["x-amz-target"] ?? "");
    if (!target.startsWith(TARGET_PREFIX)) throw cognitoError("UnknownOperationException", "Missing or unknown X-Amz-Target");
    let body: Record<string, unknown>;
    try {
      body = JSON.parse((await ctx.body()).toString("utf8") || "null");
    } catch {
      throw cognitoError("SerializationException", "The request body is not valid JSON");
    }
    if (typeof body !== "object" || body === null) throw cognitoError("SerializationException", "The request body must be a JSON object");
    const op = target.slice(TARGET_PREFIX.length);
    let out: unknown;
    if (op === "InitiateAuth") {
      checkClient(body);
      const flow = str(body, "AuthFlow");
      const params = (body.AuthParameters ?? {}) as Record<string, unknown>;
      if (flow === "USER_SRP_AUTH") out = initiateSrp(params);
      else if (flow === "REFRESH_TOKEN_AUTH" || flow === "REFRESH_TOKEN") out = await refresh(params);
      else throw cognitoError("InvalidParameterException", `Auth flow ${flow} is not enabled for this client`);
    } else if (op === "RespondToAuthChallenge") {
      checkClient(body);
      const name = str(body, "ChallengeName");
      const resp = (body.ChallengeResponses ?? {}) as Record<string, unknown>;
      if (name === "PASSWORD_VERIFIER") out = await passwordVerifier(resp);
      else if (name === "SMS_MFA" || name === "SOFTWARE_TOKEN_MFA") out = await mfaAnswer(name, body, resp);
      else throw cognitoError("InvalidParameterException", `Challenge ${name} is not supported`);
    } else {
      throw cognitoError("UnknownOperationException", `Operation ${op} is not supported by the dev stack`);
    }
    return { body: out, headers: { "Content-Type": AMZ_JSON, "x-amzn-RequestId": randomUUID() } };
  }

  const routes: Parameters<typeof createService>[0]["routes"] = [
    { method: "POST", path: "/", handler: handle },
    { method: "GET", path: `/${tokens.poolId}/.well-known/jwks.json`, handler: async () => ({ body: await tokens.jwks() }) },
  ];
  if (opts.hooksEnabled) routes.push({ method: "GET", path: "/__devstack/issued-tokens", handler: async () => ({ body: issued }) });

  return createService({
    name: "identity",
    origins: opts.origins,
    allowHeaders: ["content-type", "x-amz-target", "x-amz-user-agent", "cache-control"],
    errorBody: (_s, message) => ({ __type: "InvalidParameterException", message }),
    log: opts.log,
    routes,
  });
}
