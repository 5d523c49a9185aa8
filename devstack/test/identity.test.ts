import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import {
  AuthenticationDetails,
  CognitoUser,
  CognitoUserPool,
  type CognitoUserSession,
} from "amazon-cognito-identity-js";
import { claimSignature, enrol, N, padHex, sessionKey } from "../src/identity/srp.ts";
import { config, getJson, testStack } from "./helpers.ts";

const fixture = JSON.parse(readFileSync(new URL("../fixtures/seed.json", import.meta.url), "utf8"));
const account = (email: string) => fixture.users.find((u: { email: string }) => u.email === email);

class MemoryStorage {
  private m = new Map<string, string>();
  setItem(k: string, v: string) { this.m.set(k, v); }
  getItem(k: string) { return this.m.get(k) ?? null; }
  removeItem(k: string) { this.m.delete(k); }
  clear() { this.m.clear(); }
}

type Outcome =
  | { kind: "session"; session: CognitoUserSession }
  | { kind: "challenge"; name: string; params: unknown }
  | { kind: "error"; code: string; message: string };

describe("identity: SRP sign-in with the real client library", () => {
  let stack: Awaited<ReturnType<typeof testStack>>;
  let pool: CognitoUserPool;
  let storage: MemoryStorage;
  // The lockout clock stands still unless a test moves it: a sign-in takes real seconds here.
  let lockoutNow = Date.now();

  before(async () => {
    stack = await testStack(["identity"], { clock: () => lockoutNow });
    storage = new MemoryStorage();
    pool = new CognitoUserPool({
      UserPoolId: config.cognito.userPoolId,
      ClientId: config.cognito.clientId,
      endpoint: stack.urls.identity + "/",
      Storage: storage,
    });
  });
  after(() => stack.stop());

  function signIn(email: string, password: string): { user: CognitoUser; outcome: Promise<Outcome> } {
    const user = new CognitoUser({ Username: email, Pool: pool, Storage: storage });
    const outcome = new Promise<Outcome>((resolve) => {
      const challenge = (name: string, params: unknown) => resolve({ kind: "challenge", name, params });
      user.authenticateUser(new AuthenticationDetails({ Username: email, Password: password }), {
        onSuccess: (session) => resolve({ kind: "session", session }),
        onFailure: (err) => resolve({ kind: "error", code: err.code, message: err.message }),
        mfaRequired: challenge,
        totpRequired: challenge,
      });
    });
    return { user, outcome };
  }

  function answerCode(user: CognitoUser, code: string, type: string): Promise<Outcome> {
    return new Promise((resolve) =>
      user.sendMFACode(code, {
        onSuccess: (session) => resolve({ kind: "session", session }),
        onFailure: (err) => resolve({ kind: "error", code: err.code, message: err.message }),
      }, type),
    );
  }

  test("the fixture's demo password signs in and yields verifiable tokens", async () => {
    const demo = account("demo@kelvane.example");
    const out = await signIn(demo.email, demo.password).outcome;
    assert.equal(out.kind, "session");
    const session = (out as { session: CognitoUserSession }).session;
    assert.ok(session.isValid());
    const claims = await stack.tokens.verifyIdToken(session.getIdToken().getJwtToken());
    assert.equal(claims.email, demo.email);
    assert.equal(claims.sub, demo.sub);
    assert.equal(session.getAccessToken().decodePayload().token_use, "access");
    assert.ok(session.getRefreshToken().getToken().length > 20);
    // The test hook lists what was issued, so whole-app tests can look for it where it must not be.
    const issued = (await getJson(`${stack.urls.identity}/__devstack/issued-tokens`)).body;
    assert.ok(issued.idTokens.includes(session.getIdToken().getJwtToken()));
    assert.ok(issued.accessTokens.includes(session.getAccessToken().getJwtToken()));
    assert.ok(issued.refreshTokens.includes(session.getRefreshToken().getToken()));
  });

  test("sign-in failures come back in the service's error shape", async () => {
    const cases = [
      { email: "demo@kelvane.example", password: "wrong-password", code: "NotAuthorizedException", message: "Incorrect username or password." },
      { email: "nobody@kelvane.example", password: "whatever-1", code: "UserNotFoundException", message: "User does not exist." },
      { email: "blocked@kelvane.example", password: account("blocked@kelvane.example").password, code: "NotAuthorizedException", message: "User is disabled." },
    ];
    for (const c of cases) {
      const out = await signIn(c.email, c.password).outcome;
      assert.deepEqual(out, { kind: "error", code: c.code, message: c.message }, c.email);
    }
  });

  test("second-factor accounts need their code; each challenge session answers once", async () => {
    const usedOnce = { kind: "error", code: "NotAuthorizedException", message: "Invalid session for the user, session can only be used once." };
    for (const email of ["mfa@kelvane.example", "sms@kelvane.example"]) {
      const acc = account(email);
      const first = signIn(email, acc.password);
      const ch = await first.outcome;
      assert.equal(ch.kind, "challenge", email);
      assert.equal((ch as { name: string }).name, acc.mfa.type);
      const wrong = await answerCode(first.user, "000000", acc.mfa.type);
      assert.deepEqual(wrong, { kind: "error", code: "CodeMismatchException", message: "Invalid code received for user" });
      // The real pool spends the session on a wrong code too: the right one now needs a new sign-in.
      assert.deepEqual(await answerCode(first.user, acc.mfa.code, acc.mfa.type), usedOnce, email);

      const second = signIn(email, acc.password);
      assert.equal((await second.outcome).kind, "challenge", email);
      assert.equal((await answerCode(second.user, acc.mfa.code, acc.mfa.type)).kind, "session", email);
      assert.deepEqual(await answerCode(second.user, acc.mfa.code, acc.mfa.type), usedOnce, `${email}: replayed`);
    }
  });

  test("failed passwords lock the user out for 2^(n-5) seconds from the fifth on", async () => {
    const acc = account("noworkspace@kelvane.example");
    const wrong = { kind: "error", code: "NotAuthorizedException", message: "Incorrect username or password." };
    const exceeded = { kind: "error", code: "NotAuthorizedException", message: "Password attempts exceeded" };
    const attempts: { password: string; wait?: number; expect: unknown }[] = [
      ...Array.from({ length: 5 }, () => ({ password: "wrong-password", expect: wrong })),
      { password: acc.password, expect: exceeded }, // locked for 1 s; refused attempts do not count
      { password: "wrong-password", expect: exceeded },
      { password: "wrong-password", wait: 1000, expect: wrong }, // sixth failure: 2 s
      { password: acc.password, wait: 1999, expect: exceeded },
      { password: acc.password, wait: 1, expect: "session" }, // a sign-in after the lockout clears it
      { password: "wrong-password", expect: wrong },
      { password: acc.password, expect: "session" },
    ];
    for (const [i, a] of attempts.entries()) {
      lockoutNow += a.wait ?? 0;
      const out = await signIn(acc.email, a.password).outcome;
      if (a.expect === "session") assert.equal(out.kind, "session", `attempt ${i + 1}: ${JSON.stringify(out)}`);
      else assert.deepEqual(out, a.expect, `attempt ${i + 1}`);
    }
  });

  test("a refresh token yields new tokens; a forged one is refused", async () => {
    const demo = account("demo@kelvane.example");
    const out = (await signIn(demo.email, demo.password).outcome) as { session: CognitoUserSession };
    await new Promise((r) => setTimeout(r, 1100)); // so the refreshed tokens are issued in a later second
    const user = new CognitoUser({ Username: demo.email, Pool: pool, Storage: storage });
    const renewed = await new Promise<CognitoUserSession>((resolve, reject) =>
      user.refreshSession(out.session.getRefreshToken(), (err: Error | null, s: CognitoUserSession) => (err ? reject(err) : resolve(s))),
    );
    assert.notEqual(renewed.getIdToken().getJwtToken(), out.session.getIdToken().getJwtToken());
    await stack.tokens.verifyIdToken(renewed.getIdToken().getJwtToken());
    // A refresh continues the sign-in: its time and origin stay, the tokens themselves are new.
    for (const kind of ["getIdToken", "getAccessToken"] as const) {
      const before = out.session[kind]().decodePayload();
      const after = renewed[kind]().decodePayload();
      assert.deepEqual([after.auth_time, after.origin_jti], [before.auth_time, before.origin_jti], kind);
      assert.ok(after.iat > before.iat, kind);
      assert.notEqual(after.jti, before.jti, kind);
    }

    // Straight over HTTP: the library retries failures for seconds before reporting them.
    const res = await getJson(stack.urls.identity + "/", {
      method: "POST",
      headers: { "Content-Type": "application/x-amz-json-1.1", "X-Amz-Target": "AWSCognitoIdentityProviderService.InitiateAuth" },
      body: JSON.stringify({ ClientId: config.cognito.clientId, AuthFlow: "REFRESH_TOKEN_AUTH", AuthParameters: { REFRESH_TOKEN: "forged", DEVICE_KEY: null } }),
    });
    assert.equal(res.status, 400);
    assert.deepEqual(res.body, { __type: "NotAuthorizedException", message: "Invalid Refresh Token" });
  });

  test("a password claim cannot be replayed", async () => {
    const sent: { target: string; body: string }[] = [];
    const realFetch = globalThis.fetch;
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      const headers = new Headers(init?.headers);
      sent.push({ target: headers.get("x-amz-target") ?? "", body: String(init?.body ?? "") });
      return realFetch(input, init);
    }) as typeof fetch;
    try {
      const demo = account("demo@kelvane.example");
      assert.equal((await signIn(demo.email, demo.password).outcome).kind, "session");
    } finally {
      globalThis.fetch = realFetch;
    }
    const claim = sent.find((s) => s.target.endsWith("RespondToAuthChallenge"));
    assert.ok(claim);
    const replay = await getJson(stack.urls.identity + "/", {
      method: "POST",
      headers: { "Content-Type": "application/x-amz-json-1.1", "X-Amz-Target": "AWSCognitoIdentityProviderService.RespondToAuthChallenge" },
      body: claim.body,
    });
    assert.equal(replay.status, 400);
    assert.equal(replay.body.__type, "NotAuthorizedException");
  });
});

describe("identity: SRP arithmetic", () => {
  test("the server derives the key and signature of the reference vector", () => {
    const v = JSON.parse(readFileSync(new URL("./fixtures/srp-vector.json", import.meta.url), "utf8"));
    const verifier = BigInt("0x" + v.v);
    assert.equal(enrol(v.poolName, v.userIdForSrp, v.password, v.saltHex).verifierHex, v.v);
    const key = sessionKey(BigInt("0x" + v.A), { b: BigInt("0x" + v.smallB), B: BigInt("0x" + v.B) }, verifier);
    assert.equal(key.toString("hex"), v.hkdfKey);
    const sig = claimSignature(key, v.poolName, v.userIdForSrp, Buffer.from(v.secretBlockBase64, "base64"), v.timestamp);
    assert.equal(sig.toString("base64"), v.signatureBase64);
  });

  test("padHex keeps the library's sign rule", () => {
    for (const [n, hex] of [[0x7fn, "7f"], [0x80n, "0080"], [0xabcn, "0abc"], [0x1n, "01"]] as const) assert.equal(padHex(n), hex);
  });

  test("an A that is a multiple of N is refused", () => {
    assert.throws(() => sessionKey(N * 2n, { b: 5n, B: 7n }, 3n), /zero/);
  });
});
