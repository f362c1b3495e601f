// Types of the fake dev server, for the TypeScript tests that use it.
import type { PeerRequest, RawAnswerSpec } from './serve.mjs';

/** What to answer: a raw HTTP answer, a JSON-RPC result or error, or a tool result. */
export type McpAnswerSpec =
  | RawAnswerSpec
  | { result: unknown }
  | { error: unknown }
  | { content: unknown[]; isError?: boolean };

export interface RpcMessage {
  jsonrpc: string;
  id?: number | string | null;
  method: string;
  params?: Record<string, unknown>;
}

export interface DevServerOptions {
  /** Plain JSON (default) or a one-event stream. */
  format?: 'json' | 'sse';
  /** Stateful: a session opened at initialize and required afterwards. */
  sessions?: boolean;
  /** Event streams stay open after the response, with keep-alive comments. */
  keepOpen?: boolean;
  /** The version the initialize result agrees to (and a stateful server requires). */
  protocolVersion?: string;
  /** null leaves serverInfo out of the initialize result. */
  serverInfo?: Record<string, unknown> | null;
  /** Tool names or full definitions listed by tools/list, in that order. */
  tools?: readonly (string | Record<string, unknown>)[];
  /** Tool results by name (JSON-encoded as one text item unless a text). */
  results?: Record<string, unknown | ((args: Record<string, unknown>) => unknown)>;
  /** Overrides by JSON-RPC method, by "tools/call:<tool>" or by "tools/call" for every tool. */
  answers?: Record<string, McpAnswerSpec | ((message: RpcMessage) => McpAnswerSpec)>;
}

export interface DevServer {
  url: string;
  port: number;
  endpoint: string;
  requests: PeerRequest[];
  toolCalls: { name: string; arguments: unknown }[];
  /** Open session ids of a stateful server. */
  sessions: Set<string>;
  endSessions(): void;
  configure(patch: DevServerOptions): void;
  reset(): void;
  close(): Promise<void>;
}

export const MCP_PATH: string;
export const PROTOCOL_VERSION: string;
export const DEFAULT_SERVER_INFO: { readonly name: string; readonly version: string };
export const WRITE_TOOLS: readonly string[];
export const DEFAULT_TOOLS: readonly string[];
export const DEFAULT_RESULTS: Readonly<Record<string, unknown>>;
export function startDevServer(options?: DevServerOptions): Promise<DevServer>;
