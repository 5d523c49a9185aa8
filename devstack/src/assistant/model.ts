// Answers from the language model the user configured, through the AI SDK and its providers.
import { createAnthropic } from "@ai-sdk/anthropic";
import { createOpenAI } from "@ai-sdk/openai";
import { createOpenAICompatible } from "@ai-sdk/openai-compatible";
import { APICallError, RetryError, streamText, type LanguageModel, type ModelMessage } from "ai";
import type { ModelConfig } from "../config.ts";

export type ModelOutcome =
  | { kind: "done"; text: string; usage?: { inputTokens: number; outputTokens: number } }
  /** `message` is for the user: fixed wording, never the provider's own text (it may quote the key). */
  | { kind: "failed"; text: string; message: string }
  | { kind: "aborted"; text: string };

export interface AnswerRequest {
  system: string;
  messages: ModelMessage[];
  /** The request carries a screenshot: it goes to the screenshot model. */
  image: boolean;
  signal: AbortSignal;
  onText: (delta: string) => void;
}

export interface Answerer {
  /** The model's id, for the user's messages and the log. */
  modelId: string;
  answer(req: AnswerRequest): Promise<ModelOutcome>;
}

const DEFAULT_KEY_ENV = { openai: "OPENAI_API_KEY", anthropic: "ANTHROPIC_API_KEY", "openai-compatible": undefined } as const;
const DEFAULT_TIMEOUT_MS = 120_000;
const DEFAULT_RETRIES = 2;

function languageModel(config: ModelConfig, apiKey: string | undefined, id: string): LanguageModel {
  switch (config.provider) {
    case "openai-compatible":
      // includeUsage asks the server for the usage chunk that the charge is made from.
      return createOpenAICompatible({ name: "model", baseURL: config.baseURL!, apiKey, includeUsage: true }).chatModel(id);
    case "openai":
      // Chat completions: what every OpenAI-compatible server speaks too, so one protocol is tested.
      return createOpenAI({ baseURL: config.baseURL, apiKey }).chat(id);
    case "anthropic":
      return createAnthropic({ baseURL: config.baseURL, apiKey })(id);
  }
}

const where = (config: ModelConfig) => config.baseURL ?? `the ${config.provider === "openai" ? "OpenAI" : "Anthropic"} API`;

/** What the user reads when the model could not answer: what happened and what to do. */
export function failureMessage(error: unknown, config: ModelConfig, keyEnv: string | undefined, image: boolean, modelId: string): string {
  const e = RetryError.isInstance(error) ? error.lastError : error;
  const status = APICallError.isInstance(e) ? e.statusCode : undefined;
  const keyHint = keyEnv ? `the key in the environment variable ${keyEnv}` : "the model server's access settings";
  if (status === 401 || status === 403) return `The model service refused the key (${status}). Check ${keyHint}, then ask again.`;
  if (status === 404) return `The model service does not know the model "${modelId}". Check model.${image ? "screenshotModel" : "model"} in config.json.`;
  if (image && (status === 400 || status === 422)) {
    return `The model "${modelId}" could not take the screenshot. Set model.screenshotModel in config.json to a model that reads images.`;
  }
  if (status === 429) return "The model service is busy (too many requests). Ask again in a moment.";
  if (status !== undefined && status >= 500) return `The model service failed (${status}). Ask again in a moment.`;
  if (status !== undefined) return `The model service turned the question down (${status}). Check the model section of config.json.`;
  return `The model service at ${where(config)} could not be reached. Check that it is running and that model.baseURL is right.`;
}

/** The answerer for a configured model; `env` holds the key under the configured name. */
export function modelAnswerer(config: ModelConfig, env: NodeJS.ProcessEnv, log: (line: string) => void): Answerer {
  const keyEnv = config.apiKeyEnv ?? DEFAULT_KEY_ENV[config.provider];
  const apiKey = keyEnv ? env[keyEnv] : undefined;
  const text = languageModel(config, apiKey, config.model);
  const vision = config.screenshotModel ? languageModel(config, apiKey, config.screenshotModel) : text;
  const timeoutMs = config.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  return {
    modelId: config.model,
    async answer(req) {
      const modelId = req.image ? (config.screenshotModel ?? config.model) : config.model;
      if (keyEnv && !apiKey) {
        return { kind: "failed", text: "", message: `No key for the model: set the environment variable ${keyEnv} before starting the services.` };
      }
      const timeout = AbortSignal.timeout(timeoutMs);
      let answer = "";
      let failure: unknown;
      let usage: { inputTokens: number; outputTokens: number } | undefined;
      const result = streamText({
        model: req.image ? vision : text,
        system: req.system,
        messages: req.messages,
        abortSignal: AbortSignal.any([req.signal, timeout]),
        maxRetries: config.maxRetries ?? DEFAULT_RETRIES,
        onError: () => {}, // handled from the stream below
      });
      try {
        for await (const part of result.fullStream) {
          if (part.type === "text-delta") {
            answer += part.text;
            req.onText(part.text);
          } else if (part.type === "error") {
            failure = part.error;
          } else if (part.type === "finish") {
            const { inputTokens, outputTokens } = part.totalUsage;
            if (inputTokens !== undefined || outputTokens !== undefined) usage = { inputTokens: inputTokens ?? 0, outputTokens: outputTokens ?? 0 };
          }
        }
      } catch (e) {
        failure = e;
      }
      if (req.signal.aborted) return { kind: "aborted", text: answer };
      if (timeout.aborted) {
        log(`model ${modelId}: no complete answer within ${timeoutMs} ms`);
        return { kind: "failed", text: answer, message: `The model "${modelId}" did not answer within ${Math.round(timeoutMs / 1000)} seconds. Ask again, or pick a faster model.` };
      }
      if (failure !== undefined) {
        const e = RetryError.isInstance(failure) ? failure.lastError : failure;
        // The status and the error's kind only: a provider's text may quote part of the key.
        log(`model ${modelId}: request failed (${APICallError.isInstance(e) ? `status ${e.statusCode ?? "none"}` : (e as Error)?.name ?? "error"})`);
        return { kind: "failed", text: answer, message: failureMessage(failure, config, keyEnv, req.image, modelId) };
      }
      return { kind: "done", text: answer, usage };
    },
  };
}
