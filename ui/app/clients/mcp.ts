// Read-only client for a Glimra dev server's tool endpoint: JSON-RPC 2.0
// posted over HTTP, answered as plain JSON or as an event stream, in the
// session the server opens at initialize (if it opens one). It only ever
// calls tools on the fixed allow-list, whatever the server offers.
import { httpRequest } from '../bridge';
import type { HttpResult } from '../types';
import { parseEventStream } from '../wire/event-stream';
import { isResponseTo, messagesIn, type RpcId } from '../wire/jsonrpc';
import { bodyHead, isRecord, isSuccess, member, withoutTrailingSlashes, type HttpSend, type JsonObject } from './shared';

export const MCP_PATH = '/__dev/mcp';
export const MCP_PROTOCOL_VERSION = '2025-06-18';
export const CLIENT_INFO = Object.freeze({ name: 'glimra-code-viewer', version: '0.1.0' });

/** The only tools the reviewer may call; none of them changes the project. */
export const READ_ONLY_TOOLS: readonly string[] = Object.freeze([
  'project_overview',
  'route_list',
  'swagger_spec',
  'orm_describe',
  'database_tables',
  'database_columns',
  'migration_status',
  'queue_status',
  'cache_stats',
  'session_list',
  'index_search',
  'index_overview',
  'index_file',
  'docs_list',
  'git_status',
  'deps_list',
  'env_list',
  'log_tail',
  'error_log',
  'plan_current',
  'plan_list',
  'plan_read',
  'file_read',
  'file_list',
]);

const READ_ONLY: ReadonlySet<string> = new Set(READ_ONLY_TOOLS);

export function isReadOnlyTool(name: unknown): boolean {
  return typeof name === 'string' && READ_ONLY.has(name);
}

const ACCEPT = 'application/json, text/event-stream';

export const NO_MESSAGE = 'No JSON-RPC message in MCP response';

/** One tool as `tools/list` describes it. */
export interface McpTool {
  name: string;
  description?: string;
  inputSchema?: unknown;
  [key: string]: unknown;
}

export interface McpConnection {
  serverInfo: unknown;
  tools: McpTool[];
}

/** A failed request's error, with the short form of why ("HTTP 500", the server's own message). */
function mcpError(message: string, reason = message): Error {
  // Not enumerable: the error stays an Error like any other to compare and print.
  return Object.defineProperty(new Error(message), 'reason', { value: reason });
}

/** Why a call failed, in few words: the short form when the client gave one, else the message. */
export function failureReason(error: unknown): string {
  const reason = typeof error === 'object' && error !== null ? (error as { reason?: unknown }).reason : undefined;
  if (typeof reason === 'string' && reason !== '') return reason;
  return error instanceof Error ? error.message : String(error);
}

function mediaType(contentType: string | undefined): string {
  return (contentType ?? '').split(';')[0]?.trim().toLowerCase() ?? '';
}

/** The JSON values an answer body carries: one JSON document, or the data of its message events. */
function valuesIn(body: string, contentType: string | undefined): unknown[] {
  const text = body.trim();
  if (text === '') return [];
  const media = mediaType(contentType);
  const json = media === 'application/json' || media.endsWith('+json');
  if (media !== 'text/event-stream' && (json || text.startsWith('{') || text.startsWith('['))) {
    return [JSON.parse(text)];
  }
  const values: unknown[] = [];
  for (const event of parseEventStream(body)) {
    if (event.type !== 'message' || event.data.trim() === '') continue;
    try {
      values.push(JSON.parse(event.data));
    } catch {
      // data that is not JSON carries no message
    }
  }
  return values;
}

/**
 * The response to request `id` in an answer body (plain JSON or an event
 * stream, as its content type says, else as it looks). Notifications and
 * the server's own requests in the stream are passed over.
 */
export function parseRpcResponse(body: string, id: RpcId, method: string, contentType?: string): JsonObject {
  const messages = valuesIn(body, contentType).flatMap(messagesIn);
  const response = messages.find((m) => isResponseTo(m, id));
  if (response === undefined) {
    if (!messages.some(isRecord)) throw mcpError(NO_MESSAGE);
    throw mcpError(`MCP ${method}: no response to request ${id} in the answer`);
  }
  const error = response['error'];
  if (!('result' in response) && (error === undefined || error === null)) {
    throw mcpError(`MCP ${method}: the response to request ${id} has neither result nor error`);
  }
  return response;
}

function textOf(item: unknown): string {
  const text = member(item, 'text');
  return text === undefined || text === null ? '' : String(text);
}

/** A tool's result: its text items joined, as JSON when they parse, or the error it reports. */
export function unwrapToolResult(result: unknown): unknown {
  if (result === undefined || result === null) return null;
  const content = member(result, 'content');
  const items: unknown[] = Array.isArray(content) ? content : [];
  if (member(result, 'isError') === true) {
    throw new Error(items.map(textOf).join('\n') || 'tool reported an error');
  }
  const text = items
    .filter((item) => member(item, 'type') === 'text')
    .map(textOf)
    .join('\n');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function rpcErrorText(error: unknown): string {
  const message = member(error, 'message');
  if (message !== undefined && message !== null && message !== '') return String(message);
  return JSON.stringify(error);
}

/** Session ids are visible ASCII; anything else could not go back as a header. */
const SESSION_ID = /^[\x21-\x7e]+$/;

export class McpClient {
  readonly base: string;
  readonly endpoint: string;
  _id = 0;
  serverInfo: unknown = null;
  tools: McpTool[] = [];
  /** The session the server opened at initialize, sent back on every later request; null when it opened none. */
  sessionId: string | null = null;
  /** The protocol version the server agreed to; null before initialize. */
  protocolVersion: string | null = null;
  private readonly send: HttpSend;
  private renewing: Promise<void> | null = null;

  constructor(base: string, send: HttpSend = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.endpoint = this.base + MCP_PATH;
    this.send = send;
  }

  private headers(): Record<string, string> {
    const headers: Record<string, string> = { Accept: ACCEPT };
    if (this.sessionId !== null) headers['Mcp-Session-Id'] = this.sessionId;
    if (this.protocolVersion !== null) headers['MCP-Protocol-Version'] = this.protocolVersion;
    return headers;
  }

  private post(message: { jsonrpc: string; id?: RpcId; method: string; params: object }): Promise<HttpResult> {
    const request = { method: 'POST', url: this.endpoint, body: JSON.stringify(message), headers: this.headers() };
    return this.send(message.id === undefined ? request : { ...request, untilJsonRpcId: message.id });
  }

  private async exchange(method: string, params: object): Promise<{ result: unknown; response: HttpResult }> {
    // A request made while the session is being renewed waits for the new one.
    if (this.renewing !== null && method !== 'initialize') await this.renewing.catch(() => undefined);
    const session = this.sessionId;
    this._id += 1;
    let id = this._id;
    let response = await this.post({ jsonrpc: '2.0', id, method, params });
    // 404 for our session: the server has ended it. Open a new one and ask again, once.
    if (response.status === 404 && session !== null && method !== 'initialize') {
      await this.renewSession(session);
      this._id += 1;
      id = this._id;
      response = await this.post({ jsonrpc: '2.0', id, method, params });
    }
    const body = String(response.body ?? '');
    if (!isSuccess(response.status)) {
      throw mcpError(`MCP ${method} -> HTTP ${response.status}: ${bodyHead(body)}`, `HTTP ${response.status}`);
    }
    const message = parseRpcResponse(body, id, method, response.headers?.['content-type']);
    const error = message['error'];
    if (error !== undefined && error !== null) {
      const text = rpcErrorText(error);
      throw mcpError(`MCP ${method} error: ${text}`, text);
    }
    return { result: message['result'] ?? null, response };
  }

  /** One request; resolves with the answer's `result`. */
  async _rpc(method: string, params: object = {}): Promise<unknown> {
    return (await this.exchange(method, params)).result;
  }

  /** initialize (checking the agreed version and keeping the session), then the initialized notification. */
  private async handshake(): Promise<void> {
    this.sessionId = null;
    this.protocolVersion = null;
    const { result, response } = await this.exchange('initialize', {
      protocolVersion: MCP_PROTOCOL_VERSION,
      capabilities: {},
      clientInfo: { ...CLIENT_INFO },
    });
    const session = response.headers?.['mcp-session-id'] ?? '';
    if (session !== '' && !SESSION_ID.test(session)) {
      throw mcpError('MCP initialize: the server gave a session id that is not visible ASCII');
    }
    this.sessionId = session === '' ? null : session;
    const version = member(result, 'protocolVersion');
    if (version !== MCP_PROTOCOL_VERSION) {
      void this.close();
      const agreed = typeof version === 'string' ? `protocol version ${version}` : 'no protocol version';
      throw mcpError(`MCP initialize: the server agreed ${agreed}; this reviewer speaks ${MCP_PROTOCOL_VERSION}`);
    }
    this.protocolVersion = version;
    this.serverInfo = member(result, 'serverInfo') ?? null;
    try {
      await this.post({ jsonrpc: '2.0', method: 'notifications/initialized', params: {} });
    } catch {
      // whatever the notification gets back is of no interest
    }
  }

  /** One new session for every request that found `stale` gone. */
  private renewSession(stale: string): Promise<void> {
    if (this.renewing === null) {
      if (this.sessionId !== stale) return Promise.resolve();
      this.renewing = this.handshake().finally(() => {
        this.renewing = null;
      });
    }
    return this.renewing;
  }

  async connect(): Promise<McpConnection> {
    await this.handshake();
    // Only the first page of tools: a continuation cursor is not followed.
    const listed = member(await this._rpc('tools/list', {}), 'tools');
    this.tools = (Array.isArray(listed) ? listed : []).filter(
      (tool): tool is McpTool => isRecord(tool) && isReadOnlyTool(tool['name']),
    );
    return { serverInfo: this.serverInfo, tools: this.tools };
  }

  /** Ends the server's session, if it opened one. Its answer is of no interest. */
  async close(): Promise<void> {
    const session = this.sessionId;
    if (session === null) return;
    const headers = this.headers();
    this.sessionId = null;
    try {
      await this.send({ method: 'DELETE', url: this.endpoint, body: null, headers });
    } catch {
      // the server may be gone already
    }
  }
  /** Calls a tool on the allow-list; any other name is refused before anything is sent. */
  async call(name: string, args: object = {}): Promise<unknown> {
    if (!isReadOnlyTool(name)) throw new Error(`Refusing to call non-read-only tool "${name}" from the reviewer.`);
    return unwrapToolResult(await this._rpc('tools/call', { name, arguments: args }));
  }

  overview(): Promise<unknown> {
    return this.call('project_overview');
  }

  routes(): Promise<unknown> {
    return this.call('route_list');
  }

  orm(): Promise<unknown> {
    return this.call('orm_describe');
  }

  migrations(): Promise<unknown> {
    return this.call('migration_status');
  }

  search(query: string, limit = 20): Promise<unknown> {
    return this.call('index_search', { query, limit });
  }
}
