import { mkdirSync, readFileSync, rmSync, existsSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import { enrol } from "./identity/srp.ts";

export type ServiceKind = "interview" | "help";
export type MfaType = "SMS_MFA" | "SOFTWARE_TOKEN_MFA";

export interface FixtureUser {
  sub: string;
  email: string;
  password: string;
  userId: string;
  firstName: string;
  lastName: string;
  createdAt: string;
  signInDisabled?: boolean;
  mfa?: { type: MfaType; code: string; destination?: string };
  workspaces: { id: number; name: string }[];
  tokens: {
    totalTokens: number;
    consumedTokens: number;
    paidSubscription: boolean;
    paidSubscriptionEndDate: string | null;
    updatedAt: string;
    accountDisabled: boolean;
    accountDisabledReason: string;
  };
}

export interface FixtureSession {
  service: ServiceKind;
  sessionId: string;
  owner: string;
  timestamp: string;
  jobTitle?: string;
  filename?: string;
  usecase?: string;
  codingLanguage?: string;
  messages: { sender: string; content: string; timestamp: string; metadata?: Record<string, string> }[];
}

export interface Fixture {
  users: FixtureUser[];
  sessions: FixtureSession[];
}

export interface UserRow {
  sub: string;
  email: string;
  user_id: string;
  first_name: string;
  last_name: string;
  created_at: string;
  salt: string;
  verifier: string;
  sign_in_disabled: number;
  mfa_type: MfaType | null;
  mfa_code: string | null;
  mfa_destination: string | null;
}

export interface SessionRow {
  session_id: string;
  service: ServiceKind;
  user_sub: string;
  module: string;
  created_at: number;
  job_title: string | null;
  filename: string | null;
  file_type: string | null;
  usecase: string | null;
  extra_context: string | null;
  /** The résumé's (or help document's) text, asked with every answer. */
  document_text: string | null;
}

const SCHEMA = `
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (
  sub TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  user_id TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL, last_name TEXT NOT NULL, created_at TEXT NOT NULL,
  salt TEXT NOT NULL, verifier TEXT NOT NULL,
  sign_in_disabled INTEGER NOT NULL DEFAULT 0,
  mfa_type TEXT, mfa_code TEXT, mfa_destination TEXT
);
CREATE TABLE workspaces (id INTEGER PRIMARY KEY, user_sub TEXT NOT NULL REFERENCES users(sub), name TEXT NOT NULL);
CREATE TABLE balances (
  user_sub TEXT PRIMARY KEY REFERENCES users(sub),
  total_tokens INTEGER NOT NULL, consumed_tokens INTEGER NOT NULL,
  paid_subscription INTEGER NOT NULL, paid_subscription_end_date TEXT, updated_at TEXT NOT NULL,
  account_disabled INTEGER NOT NULL, account_disabled_reason TEXT NOT NULL
);
CREATE TABLE refresh_tokens (
  hash TEXT PRIMARY KEY, user_sub TEXT NOT NULL REFERENCES users(sub), expires_at INTEGER NOT NULL,
  auth_time INTEGER, origin_jti TEXT
);
CREATE TABLE sessions (
  session_id TEXT PRIMARY KEY, service TEXT NOT NULL, user_sub TEXT NOT NULL REFERENCES users(sub),
  module TEXT NOT NULL, created_at INTEGER NOT NULL,
  job_title TEXT, filename TEXT, file_type TEXT, usecase TEXT, extra_context TEXT, document_text TEXT
);
CREATE INDEX sessions_by_user ON sessions (service, user_sub, created_at);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL REFERENCES sessions(session_id),
  sender TEXT NOT NULL, content TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata TEXT
);
CREATE TABLE traces (
  trace_id TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_sub TEXT NOT NULL,
  cost INTEGER NOT NULL, charged INTEGER NOT NULL DEFAULT 0
);
`;

export const moduleOf = (service: ServiceKind) => (service === "interview" ? "interviewee" : "contextual_help");

function parseTime(text: string, what: string): number {
  const ms = Date.parse(text);
  if (Number.isNaN(ms)) throw new Error(`Fixture: ${what} has an unreadable time ${JSON.stringify(text)}`);
  return ms;
}

export function readFixture(path: string): Fixture {
  const f = JSON.parse(readFileSync(path, "utf8")) as Fixture;
  if (!Array.isArray(f.users) || !Array.isArray(f.sessions)) throw new Error(`Fixture ${path} needs "users" and "sessions" lists`);
  return f;
}

/** Opens the state database, building it from the fixture when it is new or `fresh` is asked for. */
export function openState(opts: { dataDir: string; fixturePath: string; poolId: string; fresh: boolean }): Database.Database {
  mkdirSync(opts.dataDir, { recursive: true });
  const file = join(opts.dataDir, "devstack.sqlite");
  if (opts.fresh) for (const suffix of ["", "-wal", "-shm"]) rmSync(file + suffix, { force: true });
  const isNew = !existsSync(file);
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = NORMAL");
  db.pragma("foreign_keys = ON");
  if (isNew) {
    try {
      seed(db, readFixture(opts.fixturePath), opts.poolId);
    } catch (e) {
      db.close();
      rmSync(file, { force: true });
      throw e;
    }
  }
  // State from before refreshes kept the sign-in's claims: their tokens then start afresh.
  const refreshColumns = (db.prepare("PRAGMA table_info(refresh_tokens)").all() as { name: string }[]).map((c) => c.name);
  if (!refreshColumns.includes("auth_time")) db.exec("ALTER TABLE refresh_tokens ADD COLUMN auth_time INTEGER");
  if (!refreshColumns.includes("origin_jti")) db.exec("ALTER TABLE refresh_tokens ADD COLUMN origin_jti TEXT");
  // State from before answers were asked with the résumé's text: those sessions go on without it.
  const sessionColumns = (db.prepare("PRAGMA table_info(sessions)").all() as { name: string }[]).map((c) => c.name);
  if (!sessionColumns.includes("document_text")) db.exec("ALTER TABLE sessions ADD COLUMN document_text TEXT");
  const pool = (db.prepare("SELECT value FROM meta WHERE key = 'pool_id'").get() as { value: string } | undefined)?.value;
  if (pool !== opts.poolId) {
    db.close();
    throw new Error(`The state in ${file} belongs to user pool ${pool}, the configuration names ${opts.poolId}: start with --fresh`);
  }
  return db;
}

export function seed(db: Database.Database, fixture: Fixture, poolId: string): void {
  const poolName = poolId.split("_")[1];
  db.exec(SCHEMA);
  const tx = db.transaction(() => {
    db.prepare("INSERT INTO meta (key, value) VALUES ('pool_id', ?)").run(poolId);
    const insUser = db.prepare(
      `INSERT INTO users (sub, email, user_id, first_name, last_name, created_at, salt, verifier, sign_in_disabled, mfa_type, mfa_code, mfa_destination)
       VALUES (@sub, @email, @userId, @firstName, @lastName, @createdAt, @salt, @verifier, @disabled, @mfaType, @mfaCode, @mfaDestination)`,
    );
    const insWs = db.prepare("INSERT INTO workspaces (id, user_sub, name) VALUES (?, ?, ?)");
    const insBal = db.prepare(
      `INSERT INTO balances VALUES (@sub, @totalTokens, @consumedTokens, @paid, @paidSubscriptionEndDate, @updatedAt, @disabled, @accountDisabledReason)`,
    );
    for (const u of fixture.users) {
      if (!u.email || !u.password || !u.sub || !u.userId) throw new Error(`Fixture user ${u.email ?? "?"} lacks email, password, sub or userId`);
      if (u.mfa && !/^\d{6}$/.test(u.mfa.code)) throw new Error(`Fixture user ${u.email}: the second-factor code must be 6 digits`);
      const { saltHex, verifierHex } = enrol(poolName, u.sub, u.password);
      insUser.run({
        ...u,
        salt: saltHex,
        verifier: verifierHex,
        disabled: u.signInDisabled ? 1 : 0,
        mfaType: u.mfa?.type ?? null,
        mfaCode: u.mfa?.code ?? null,
        mfaDestination: u.mfa?.destination ?? null,
      });
      for (const w of u.workspaces) insWs.run(w.id, u.sub, w.name);
      insBal.run({ sub: u.sub, ...u.tokens, paid: u.tokens.paidSubscription ? 1 : 0, disabled: u.tokens.accountDisabled ? 1 : 0 });
    }
    const owner = db.prepare("SELECT sub FROM users WHERE email = ?");
    const insSession = db.prepare(
      `INSERT INTO sessions (session_id, service, user_sub, module, created_at, job_title, filename, usecase)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    );
    const insMsg = db.prepare("INSERT INTO messages (session_id, sender, content, timestamp, metadata) VALUES (?, ?, ?, ?, ?)");
    for (const s of fixture.sessions) {
      const row = owner.get(s.owner) as { sub: string } | undefined;
      if (!row) throw new Error(`Fixture session ${s.sessionId}: no user ${s.owner}`);
      insSession.run(s.sessionId, s.service, row.sub, moduleOf(s.service), parseTime(s.timestamp, s.sessionId), s.jobTitle ?? null, s.filename ?? null, s.usecase ?? null);
      for (const m of s.messages) {
        insMsg.run(s.sessionId, m.sender, m.content, parseTime(m.timestamp, s.sessionId), m.metadata ? JSON.stringify(m.metadata) : null);
      }
    }
  });
  tx();
}

export function findUser(db: Database.Database, name: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE email = ? OR sub = ?").get(name, name) as UserRow | undefined;
}

export function userBySub(db: Database.Database, sub: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE sub = ?").get(sub) as UserRow | undefined;
}
