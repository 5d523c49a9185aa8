// Reads only what a PNG states about itself (size, depth, colour type); the stand-in does not
// pretend to see what is in the picture.

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const COLOUR: Record<number, string> = { 0: "greyscale", 2: "RGB", 3: "palette", 4: "greyscale with alpha", 6: "RGBA" };

export interface PngInfo {
  width: number;
  height: number;
  bitDepth: number;
  colour: string;
  bytes: number;
}

export function readPngInfo(data: Buffer): PngInfo | undefined {
  if (data.length < 33 || !data.subarray(0, 8).equals(SIGNATURE)) return undefined;
  if (data.readUInt32BE(8) !== 13 || data.toString("latin1", 12, 16) !== "IHDR") return undefined;
  const width = data.readUInt32BE(16);
  const height = data.readUInt32BE(20);
  const colour = COLOUR[data[25]];
  if (width === 0 || height === 0 || colour === undefined) return undefined;
  return { width, height, bitDepth: data[24], colour, bytes: data.length };
}

/** Strict standard base64 (the page sends plain base64, a data-URL prefix already removed). */
export function decodeBase64(text: string): Buffer | undefined {
  const compact = text.replace(/\s+/g, "");
  if (compact.length === 0 || compact.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(compact)) return undefined;
  return Buffer.from(compact, "base64");
}

export function describeImage(imageBase64: string): { caption: string; content: string; answer: string; png?: Buffer } {
  const bytes = decodeBase64(imageBase64.includes(",") ? imageBase64.slice(imageBase64.indexOf(",") + 1) : imageBase64);
  const info = bytes && readPngInfo(bytes);
  if (!info) {
    return {
      caption: "Unreadable image",
      content: "The image is not a PNG picture in base64, so nothing could be read from it.",
      answer: "I could not read this screenshot: it is not a PNG image. Please take it again.",
    };
  }
  const size = `${info.width}x${info.height}`;
  return {
    png: bytes,
    caption: `PNG screenshot, ${size} pixels`,
    content: `A ${size} pixel PNG screenshot (${info.bitDepth}-bit ${info.colour}, ${info.bytes} bytes). Text recognition is not available in the dev stack.`,
    answer: [
      `**Screenshot received** (${size} pixels, ${info.colour}).`,
      "",
      "- Read the task on screen out loud before answering.",
      "- Restate the inputs and outputs, then sketch the approach.",
    ].join("\n"),
  };
}
