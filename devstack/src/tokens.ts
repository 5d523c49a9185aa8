import { randomUUID } from "node:crypto";
import type { IncomingMessage } from "node:http";
import { exportJWK, generateKeyPair, jwtVerify, SignJWT, type CryptoKey, type JWTPayload, type KeyObject } from "jose";
import { HttpError } from "./http.ts";

type Key = CryptoKey | KeyObject;

export interface TokenUser {
  sub: string;
  email: string;
}

export interface IssuedTokens {
  originJti: string;
  idToken: string;
  accessToken: string;
  expiresIn: number;
}

export interface IdClaims extends JWTPayload {
  sub: string;
  email: string;
  token_use: "id";
}

/**
 * Signs and checks the pool's tokens. The key pair lives only in memory, so tokens from an earlier
 * run fail their signature check: clients then refresh, which is a path worth exercising anyway.
 */
export class TokenIssuer {
  readonly issuer: string;
  private readonly kid = `devstack-${randomUUID().slice(0, 8)}`;

  private constructor(
    private readonly privateKey: Key,
    private readonly publicKey: Key,
    readonly clientId: string,
    readonly poolId: string,
    readonly ttlSeconds: number,
  ) {
    const region = poolId.split("_")[0];
    this.issuer = `https://cognito-idp.${region}.amazonaws.com/${poolId}`;
  }

  static async create(opts: { poolId: string; clientId: string; ttlSeconds: number }): Promise<TokenIssuer> {
    if (!Number.isInteger(opts.ttlSeconds) || opts.ttlSeconds < 1) {
      throw new Error(`The id-token lifetime must be a whole number of seconds above 0, not ${opts.ttlSeconds}`);
    }
    const { privateKey, publicKey } = await generateKeyPair("RS256", { extractable: true });
    return new TokenIssuer(privateKey, publicKey, opts.clientId, opts.poolId, opts.ttlSeconds);
  }

  /** `originJti` names the sign-in the tokens descend from; refreshes pass the sign-in's own. */
  async issue(user: TokenUser, authTime: number, now = Math.floor(Date.now() / 1000), originJti: string = randomUUID()): Promise<IssuedTokens> {
    const eventId = randomUUID();
    const exp = now + this.ttlSeconds;
    const header = { alg: "RS256", kid: this.kid, typ: "JWT" };
    const idToken = await new SignJWT({
      email_verified: true,
      "cognito:username": user.sub,
      origin_jti: originJti,
      event_id: eventId,
      token_use: "id",
      auth_time: authTime,
      email: user.email,
    })
      .setProtectedHeader(header)
      .setSubject(user.sub)
      .setIssuer(this.issuer)
      .setAudience(this.clientId)
      .setIssuedAt(now)
      .setExpirationTime(exp)
      .setJti(randomUUID())
      .sign(this.privateKey);
    const accessToken = await new SignJWT({
      client_id: this.clientId,
      origin_jti: originJti,
      event_id: eventId,
      token_use: "access",
      scope: "aws.cognito.signin.user.admin",
      auth_time: authTime,
      username: user.sub,
    })
      .setProtectedHeader(header)
      .setSubject(user.sub)
      .setIssuer(this.issuer)
      .setIssuedAt(now)
      .setExpirationTime(exp)
      .setJti(randomUUID())
      .sign(this.privateKey);
    return { originJti, idToken, accessToken, expiresIn: this.ttlSeconds };
  }

  /** Checks signature, issuer, audience, expiry and use of an id token; throws with a reason. */
  async verifyIdToken(token: string): Promise<IdClaims> {
    let payload: JWTPayload;
    try {
      ({ payload } = await jwtVerify(token, this.publicKey, {
        issuer: this.issuer,
        audience: this.clientId,
        algorithms: ["RS256"],
      }));
    } catch (e) {
      const code = (e as { code?: string }).code;
      throw new Error(code === "ERR_JWT_EXPIRED" ? "Token expired" : "Invalid token", { cause: e });
    }
    if (payload.token_use !== "id" || typeof payload.sub !== "string" || typeof payload.email !== "string") {
      throw new Error("Not an id token");
    }
    return payload as IdClaims;
  }

  async jwks(): Promise<{ keys: unknown[] }> {
    return { keys: [{ ...(await exportJWK(this.publicKey)), kid: this.kid, alg: "RS256", use: "sig" }] };
  }
}

const CREDENTIAL = /^type=user_token;token=([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)$/;

/** The caller of an authorized request, from the credential header; 401 when it does not hold. */
export async function authorize(req: IncomingMessage, tokens: TokenIssuer): Promise<IdClaims> {
  const header = req.headers.authorization;
  if (header === undefined) throw new HttpError(401, { error: "Missing Authorization header" });
  const m = CREDENTIAL.exec(header);
  if (!m) throw new HttpError(401, { error: "Authorization must read type=user_token;token=<id token>" });
  try {
    return await tokens.verifyIdToken(m[1]);
  } catch (e) {
    throw new HttpError(401, { error: (e as Error).message });
  }
}
