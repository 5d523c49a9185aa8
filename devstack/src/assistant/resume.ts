// The text of an uploaded résumé or help document, so every answer can be asked with it.
import mammoth from "mammoth";
import { extractText, getDocumentProxy } from "unpdf";
import WordExtractor from "word-extractor";

/** A document the user must fix and upload again; its message is shown as it is. */
export class DocumentError extends Error {}

// Enough for a long résumé; a model's context is better spent on the conversation than on page 9.
export const DOCUMENT_LIMIT = 24_000;

const wordExtractor = new WordExtractor();

async function readers(kind: string, data: Buffer): Promise<string> {
  switch (kind) {
    case "pdf": {
      // Quiet: a damaged file's repair notes are no business of the service's log.
      const pdf = await getDocumentProxy(new Uint8Array(data), { verbosity: 0 });
      return (await extractText(pdf, { mergePages: true })).text;
    }
    case "docx":
      return (await mammoth.extractRawText({ buffer: data })).value;
    case "doc":
      return (await wordExtractor.extract(data)).getBody();
    case "txt":
    case "md":
    case "markdown": {
      if (data.includes(0)) throw new Error("binary data");
      return new TextDecoder("utf-8", { fatal: true }).decode(data);
    }
    default:
      throw new DocumentError(`${kind ? `.${kind} files` : "Files without a type"} cannot be read. Upload a PDF, DOCX, DOC, TXT or MD file.`);
  }
}

/** The document's text, whitespace tidied and cut to the limit; a document without readable text is refused. */
export async function documentText(data: Buffer, filename: string, fileType?: string | null): Promise<string> {
  const dot = filename.lastIndexOf(".");
  const kind = (fileType || (dot >= 0 ? filename.slice(dot + 1) : "")).trim().toLowerCase().replace(/^\./, "");
  let text: string;
  try {
    text = await readers(kind, data);
  } catch (e) {
    if (e instanceof DocumentError) throw e;
    throw new DocumentError(`${filename} could not be read as a ${kind.toUpperCase()} file. Save it again, or export it as PDF or TXT, and upload it again.`, { cause: e });
  }
  const tidy = text.replace(/\r\n?/g, "\n").replace(/[ \t\u00a0]+/g, " ").replace(/ *\n */g, "\n").replace(/\n{3,}/g, "\n\n").trim();
  if (tidy === "") throw new DocumentError(`${filename} holds no text that can be read (a scanned page?). Upload a file with selectable text.`);
  return tidy.length > DOCUMENT_LIMIT ? tidy.slice(0, DOCUMENT_LIMIT) + "\n[…]" : tidy;
}
