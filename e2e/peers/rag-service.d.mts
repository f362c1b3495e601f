// Types of the fake knowledge service, for the TypeScript tests that use it.
import type { PeerRequest, RawAnswerSpec } from './serve.mjs';

export interface RagServiceOptions {
  /** Port on 127.0.0.1; a free one when absent. */
  port?: number;
  stats?: unknown;
  /** Hits served by search and as ask's sources (cut to the request's k). */
  hits?: readonly unknown[];
  /** Member holding the hits, a bare list, or a plain-text (non-JSON) body. */
  searchShape?: 'results' | 'hits' | 'matches' | 'list' | 'text';
  /** Member holding ask's answer text. */
  askShape?: 'answer' | 'response' | 'text';
  /** Member holding ask's sources. */
  sourcesKey?: 'sources' | 'context';
  answerText?: string;
  /** Raw overrides by path ("/v1/stats", "/v1/search", "/v1/ask"). */
  answers?: Record<string, RawAnswerSpec | ((body: Record<string, unknown>, request: PeerRequest) => RawAnswerSpec)>;
}

export interface RagService {
  url: string;
  port: number;
  requests: PeerRequest[];
  configure(patch: RagServiceOptions): void;
  reset(): void;
  close(): Promise<void>;
}

export const DEFAULT_STATS: Readonly<Record<string, unknown>>;
export const DEFAULT_HITS: readonly unknown[];
export const SEARCH_SHAPES: readonly string[];
export const ASK_SHAPES: readonly string[];
export function startRagService(options?: RagServiceOptions): Promise<RagService>;
