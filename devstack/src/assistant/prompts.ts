// What the model is asked, in one place per service kind. The wording is product copy: it decides
// what the user reads on screen in the middle of an interview or a call.
import type { ModelMessage } from "ai";
import type { ServiceKind } from "../db.ts";

export interface AnswerContext {
  kind: ServiceKind;
  jobTitle?: string | null;
  usecase?: string | null;
  extraContext?: string | null;
  /** The résumé (interview) or the document (help), as text. */
  document?: string | null;
  codingLanguage: string;
  /** Earlier exchanges, oldest first. */
  history: { role: "user" | "assistant"; text: string }[];
}

// About 3,000 tokens of conversation: enough to follow up on the last few questions without
// crowding out the résumé or slowing the first word down.
export const HISTORY_BUDGET = 12_000;

const LANGUAGE_NAMES: Record<string, string> = { cpp: "C++", csharp: "C#", javascript: "JavaScript", typescript: "TypeScript", python: "Python", java: "Java", go: "Go", rust: "Rust" };
const languageName = (l: string) => LANGUAGE_NAMES[l.toLowerCase()] ?? l;

function interviewSystem(c: AnswerContext): string {
  const lang = languageName(c.codingLanguage);
  return [
    `You help a candidate during a live job interview${c.jobTitle ? ` for the role of ${c.jobTitle}` : ""}. The interviewer's words reach you as live transcription, so they may be cut off or misheard: answer what was most likely asked.`,
    "",
    "Write what the candidate can say aloud, as the candidate, in the first person:",
    "- Lead with the answer in one or two sentences, then at most three short points.",
    "- A behavioural question (\"tell me about a time…\") gets a short situation, action and result, drawn from the résumé where it fits.",
    `- A coding question gets one fenced code block in ${lang} (\`\`\`${c.codingLanguage}), then two or three lines on the approach, then its time and space complexity.`,
    "- Never invent employers, titles, degrees or figures the résumé does not show.",
    "- Short enough to say in under two minutes. Markdown is rendered; no headings.",
    c.document ? `\nThe candidate's résumé:\n<resume>\n${c.document}\n</resume>` : "\nNo résumé text is available: keep examples general.",
  ].join("\n");
}

function helpSystem(c: AnswerContext): string {
  const lang = languageName(c.codingLanguage);
  return [
    "You help the user during a live call or meeting. What the others say reaches you as live transcription, so it may be cut off or misheard: answer what was most likely meant.",
    c.usecase ? `\nWhat the user needs help with: ${c.usecase}` : "",
    c.extraContext ? `\nMore context from the user: ${c.extraContext}` : "",
    "",
    "Give the user what they can say or do next:",
    "- Lead with the answer in one or two sentences, then at most three short points.",
    "- Draw on the document where it holds the facts; say so when it does not, rather than guessing.",
    `- When code is asked for, one fenced code block in ${lang} (\`\`\`${c.codingLanguage}) and a few lines of explanation.`,
    "- Markdown is rendered; no headings.",
    c.document ? `\nThe user's document:\n<document>\n${c.document}\n</document>` : "",
  ]
    .filter((l) => l !== "")
    .join("\n");
}

export function systemPrompt(c: AnswerContext): string {
  return c.kind === "interview" ? interviewSystem(c) : helpSystem(c);
}

export function screenshotPrompt(c: AnswerContext): string {
  const lang = languageName(c.codingLanguage);
  return [
    "This is a screenshot of the user's screen. Solve the problem it shows.",
    `State the problem in one line. For a coding task give one fenced code block in ${lang} (\`\`\`${c.codingLanguage}), a few lines on the approach and the time and space complexity; for anything else, the answer in a few short points.`,
    "If the screenshot shows no problem to solve, say in one line what it shows.",
  ].join("\n");
}

/** The newest exchanges that fit the budget, oldest first, so the model reads them in order. */
export function recentHistory(history: AnswerContext["history"], budget = HISTORY_BUDGET): AnswerContext["history"] {
  const kept: AnswerContext["history"] = [];
  let used = 0;
  for (let i = history.length - 1; i >= 0; i--) {
    used += history[i].text.length;
    if (used > budget) break;
    kept.unshift(history[i]);
  }
  // A conversation sent to a model starts with the user's turn.
  while (kept[0]?.role === "assistant") kept.shift();
  return kept;
}

/** The messages of one request: the conversation within its budget, then the question (and the screenshot). */
export function answerMessages(c: AnswerContext, question: { text: string } | { image: Uint8Array }): ModelMessage[] {
  const messages: ModelMessage[] = recentHistory(c.history).map((h) => ({ role: h.role, content: h.text }));
  if ("text" in question) {
    messages.push({ role: "user", content: question.text });
  } else {
    messages.push({
      role: "user",
      content: [
        { type: "text", text: screenshotPrompt(c) },
        { type: "image", image: question.image, mediaType: "image/png" },
      ],
    });
  }
  return messages;
}
