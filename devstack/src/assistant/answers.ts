// Example answers for when no model is configured: templates built from the question. The same
// question always yields the same text, so tests can assert on it.

const CODING = /\b(code|function|implement|algorithm|program|class|method|script|snippet|write a|reverse|sort|array|string|sql|query)\b/i;

export function asksForCode(question: string): boolean {
  return CODING.test(question);
}

/** The question as one printable line, safe inside markdown and string literals. */
export function cleanQuestion(question: string, max = 200): string {
  // eslint-disable-next-line no-control-regex -- control characters are exactly what this removes
  const line = question.replace(/[\u0000-\u001f\u007f`]/g, " ").replace(/\s+/g, " ").trim();
  return line.length > max ? line.slice(0, max - 1) + "…" : line;
}

function keyword(question: string): string {
  const words = question.toLowerCase().match(/[a-z][a-z0-9+#-]{2,}/g) ?? [];
  return words.reduce((best, w) => (w.length > best.length ? w : best), "") || "the question";
}

export function textAnswer(question: string): string {
  const q = cleanQuestion(question);
  const k = keyword(question);
  return [
    `**Answer to:** ${q}`,
    "",
    `- Start with the core idea behind *${k}* in one sentence.`,
    "- Give one concrete example from your own work.",
    "- Close with the result and what you would do differently.",
    "",
    "> Keep it under two minutes.",
  ].join("\n");
}

const lit = (s: string) => JSON.stringify(s);

const TEMPLATES: Record<string, (q: string) => string> = {
  javascript: (q) => `// ${q}\nfunction solve(input) {\n  return [...input].reverse().join("");\n}\n\nconsole.log(solve(${lit("kelvane")}));`,
  typescript: (q) => `// ${q}\nfunction solve(input: string): string {\n  return [...input].reverse().join("");\n}\n\nconsole.log(solve(${lit("kelvane")}));`,
  python: (q) => `# ${q}\ndef solve(text: str) -> str:\n    return text[::-1]\n\n\nprint(solve(${lit("kelvane")}))`,
  java: (q) => `// ${q}\npublic class Main {\n    static String solve(String input) {\n        return new StringBuilder(input).reverse().toString();\n    }\n\n    public static void main(String[] args) {\n        System.out.println(solve(${lit("kelvane")}));\n    }\n}`,
  cpp: (q) => `// ${q}\n#include <algorithm>\n#include <iostream>\n#include <string>\n\nstd::string solve(std::string input) {\n    std::reverse(input.begin(), input.end());\n    return input;\n}\n\nint main() {\n    std::cout << solve(${lit("kelvane")}) << "\\n";\n}`,
  go: (q) => `// ${q}\npackage main\n\nimport "fmt"\n\nfunc solve(input string) string {\n\tr := []rune(input)\n\tfor i, j := 0, len(r)-1; i < j; i, j = i+1, j-1 {\n\t\tr[i], r[j] = r[j], r[i]\n\t}\n\treturn string(r)\n}\n\nfunc main() {\n\tfmt.Println(solve(${lit("kelvane")}))\n}`,
  rust: (q) => `// ${q}\nfn solve(input: &str) -> String {\n    input.chars().rev().collect()\n}\n\nfn main() {\n    println!("{}", solve(${lit("kelvane")}));\n}`,
};

/** One fenced block in the session's coding language (a generic sketch for languages without a template). */
export function codeAnswer(question: string, language: string): string {
  const lang = (language || "javascript").toLowerCase().replace(/[^a-z0-9+#_-]/g, "") || "javascript";
  const q = cleanQuestion(question, 120);
  const body = TEMPLATES[lang]?.(q) ?? `${q}\nsolve(input):\n    return reverse(input)`;
  return "```" + lang + "\n" + body + "\n```";
}

/** Splits a text into `n` or fewer pieces at word boundaries; joined they give the text back. */
export function chunks(text: string, n = 5): string[] {
  const pieces = text.split(/(?<=\s)/);
  const per = Math.max(1, Math.ceil(pieces.length / n));
  const out: string[] = [];
  for (let i = 0; i < pieces.length; i += per) out.push(pieces.slice(i, i + per).join(""));
  return out;
}

/** What an answer costs the user, in tokens. */
export function answerCost(...texts: string[]): number {
  return 10 + Math.ceil(texts.reduce((n, t) => n + t.length, 0) / 4);
}

/** Heads the first example answer of a connection: what these answers are and how to get real ones. */
export const EXAMPLE_NOTICE =
  "*Example answer: no language model is set up. Add a `model` section to ~/.config/kelvane/config.json for real answers (README, \"Answers\").*";

/** The first fenced block of a model's answer, for the code panel; a fence without a language gets the session's. */
export function firstCodeBlock(answer: string, language: string): string | undefined {
  const m = /^```([^\n`]*)\n[\s\S]*?\n```$/m.exec(answer);
  if (!m) return undefined;
  return m[1].trim() ? m[0] : "```" + language + m[0].slice(3);
}
