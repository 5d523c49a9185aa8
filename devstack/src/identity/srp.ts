import { createHash, createHmac, getDiffieHellman, randomBytes, timingSafeEqual } from "node:crypto";

// The server half of the user-pool SRP-6a variant: the 3072-bit MODP group, SHA-256, and the
// client library's own integer-to-bytes rule (padHex), which differs from RFC 5054 padding.

export const N = BigInt("0x" + getDiffieHellman("modp15").getPrime("hex"));
export const g = 2n;

export function padHex(n: bigint): string {
  if (n < 0n) throw new Error("SRP values are never negative");
  let hex = n.toString(16);
  if (hex.length % 2 === 1) hex = "0" + hex;
  if ("89abcdef".includes(hex[0])) hex = "00" + hex;
  return hex;
}

const hexBytes = (hex: string) => Buffer.from(hex, "hex");
const sha256Hex = (data: Buffer | string) => createHash("sha256").update(data).digest("hex");
const big = (hex: string) => BigInt("0x" + hex);

export function modPow(base: bigint, exp: bigint, mod: bigint): bigint {
  let result = 1n;
  base %= mod;
  while (exp > 0n) {
    if (exp & 1n) result = (result * base) % mod;
    base = (base * base) % mod;
    exp >>= 1n;
  }
  return result;
}

export const k = big(sha256Hex(hexBytes(padHex(N) + padHex(g))));

/** x from the pool name, the user's internal name and the password; the verifier is g^x. */
export function passwordHash(poolName: string, userIdForSrp: string, password: string, salt: bigint): bigint {
  const inner = sha256Hex(Buffer.from(`${poolName}${userIdForSrp}:${password}`, "utf8"));
  return big(sha256Hex(hexBytes(padHex(salt) + inner)));
}

export function enrol(poolName: string, userIdForSrp: string, password: string, saltHex = randomBytes(16).toString("hex")) {
  const x = passwordHash(poolName, userIdForSrp, password, big(saltHex));
  return { saltHex, verifierHex: modPow(g, x, N).toString(16) };
}

export interface ServerChallenge {
  b: bigint;
  B: bigint;
}

export function serverChallenge(verifier: bigint, b = big(randomBytes(128).toString("hex"))): ServerChallenge {
  return { b, B: (k * verifier + modPow(g, b, N)) % N };
}

/** The 16-byte key both sides derive; throws for the degenerate values SRP forbids. */
export function sessionKey(A: bigint, ch: ServerChallenge, verifier: bigint): Buffer {
  if (A % N === 0n) throw new Error("SRP_A is zero modulo N");
  const u = big(sha256Hex(hexBytes(padHex(A) + padHex(ch.B))));
  if (u === 0n) throw new Error("u is zero");
  const S = modPow((A * modPow(verifier, u, N)) % N, ch.b, N);
  const prk = createHmac("sha256", hexBytes(padHex(u))).update(hexBytes(padHex(S))).digest();
  const okm = createHmac("sha256", prk)
    .update(Buffer.concat([Buffer.from("Caldera Derived Key", "utf8"), Buffer.from([1])]))
    .digest();
  return okm.subarray(0, 16);
}

export function claimSignature(key: Buffer, poolName: string, userIdForSrp: string, secretBlock: Buffer, timestamp: string): Buffer {
  return createHmac("sha256", key)
    .update(Buffer.concat([Buffer.from(poolName + userIdForSrp, "utf8"), secretBlock, Buffer.from(timestamp, "utf8")]))
    .digest();
}

export function signatureMatches(expected: Buffer, claimedBase64: string): boolean {
  const claimed = Buffer.from(claimedBase64, "base64");
  return claimed.length === expected.length && timingSafeEqual(claimed, expected);
}

const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const TIMESTAMP = new RegExp(
  `^(${DAYS.join("|")}) (${MONTHS.join("|")}) ([1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) UTC ([0-9]{4})$`,
);

/** Milliseconds of the client's claim timestamp, or undefined when it is not in the library's form. */
export function parseClaimTimestamp(text: string): number | undefined {
  const m = TIMESTAMP.exec(text);
  if (!m) return undefined;
  const [, day, mon, d, hh, mm, ss, yyyy] = m;
  const ms = Date.UTC(Number(yyyy), MONTHS.indexOf(mon), Number(d), Number(hh), Number(mm), Number(ss));
  const date = new Date(ms);
  // Rejects 31 Feb and a weekday that does not belong to the date.
  if (date.getUTCDate() !== Number(d) || DAYS[date.getUTCDay()] !== day) return undefined;
  return ms;
}
