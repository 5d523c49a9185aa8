import type { IncomingMessage } from "node:http";
import busboy from "busboy";
import { HttpError } from "../http.ts";

export type Part =
  | { kind: "field"; name: string; value: string }
  | { kind: "file"; name: string; filename: string; mimeType: string; data: Buffer };

export interface MultipartLimits {
  fileBytes: number;
  fieldBytes: number;
  parts: number;
}

export const defaultLimits: MultipartLimits = { fileBytes: 10 << 20, fieldBytes: 64 << 10, parts: 16 };

/** The parts of a multipart/form-data body in the order they were sent. */
export function readMultipart(req: IncomingMessage, limits: MultipartLimits = defaultLimits): Promise<Part[]> {
  const type = req.headers["content-type"] ?? "";
  if (!/^multipart\/form-data\s*;/i.test(type)) {
    return Promise.reject(new HttpError(415, { error: "Expected a multipart/form-data body" }));
  }
  return new Promise((resolve, reject) => {
    let bb: busboy.Busboy;
    try {
      bb = busboy({
        headers: req.headers,
        limits: { fileSize: limits.fileBytes, fieldSize: limits.fieldBytes, parts: limits.parts, files: limits.parts, fields: limits.parts },
      });
    } catch (e) {
      reject(new HttpError(400, { error: `Malformed multipart body: ${(e as Error).message}` }));
      return;
    }
    const parts: Part[] = [];
    const pending: (() => void)[] = [];
    let failed = false;
    const fail = (status: number, message: string) => {
      if (failed) return;
      failed = true;
      req.unpipe(bb);
      req.resume();
      reject(new HttpError(status, { error: message }));
    };
    bb.on("field", (name, value, info) => {
      if (info.valueTruncated) return fail(413, `Field ${name} is larger than ${limits.fieldBytes} bytes`);
      parts.push({ kind: "field", name, value });
    });
    bb.on("file", (name, stream, info) => {
      // Keep the slot now so the order is the order of sending, not of finishing.
      const chunks: Buffer[] = [];
      const part: Part = { kind: "file", name, filename: info.filename ?? "", mimeType: info.mimeType, data: Buffer.alloc(0) };
      parts.push(part);
      stream.on("data", (c: Buffer) => chunks.push(c));
      stream.on("limit", () => fail(413, `File ${name} is larger than ${limits.fileBytes} bytes`));
      pending.push(() => (part.data = Buffer.concat(chunks)));
    });
    bb.on("partsLimit", () => fail(413, `More than ${limits.parts} parts`));
    bb.on("filesLimit", () => fail(413, `More than ${limits.parts} parts`));
    bb.on("fieldsLimit", () => fail(413, `More than ${limits.parts} parts`));
    bb.on("error", (e: Error) => fail(400, `Malformed multipart body: ${e.message}`));
    bb.on("close", () => {
      if (failed) return;
      for (const finish of pending) finish();
      resolve(parts);
    });
    req.pipe(bb);
  });
}

/**
 * Checks that the parts are exactly `expected` (names, kinds, order), each one optional only when
 * listed in `optional`. Returns the parts by name.
 */
export function expectParts(
  parts: Part[],
  expected: { name: string; kind: Part["kind"]; optional?: boolean }[],
): Map<string, Part> {
  const byName = new Map<string, Part>();
  let i = 0;
  for (const want of expected) {
    const p = parts[i];
    if (p && p.name === want.name) {
      if (p.kind !== want.kind) throw new HttpError(400, { error: `Part "${want.name}" must be a ${want.kind === "file" ? "file" : "text field"}` });
      byName.set(p.name, p);
      i++;
    } else if (!want.optional) {
      throw new HttpError(400, {
        error: `Expected part "${want.name}" at position ${i + 1}, found ${p ? `"${p.name}"` : "the end of the body"}`,
      });
    }
  }
  if (i < parts.length) {
    const extra = parts[i];
    const known = expected.some((e) => e.name === extra.name);
    throw new HttpError(400, { error: known ? `Part "${extra.name}" is out of order or repeated` : `Unexpected part "${extra.name}"` });
  }
  return byName;
}

export function fieldValue(parts: Map<string, Part>, name: string): string | undefined {
  const p = parts.get(name);
  return p?.kind === "field" ? p.value : undefined;
}
