// Read-only client for a Glimra dev server's tool endpoint: JSON-RPC 2.0
// posted over HTTP, answered as plain JSON or as an event stream. It only
// ever calls tools on the fixed allow-list, whatever the server offers.
import { httpRequest } from '../bridge';
import { bodyHead, isPresent, isRecord, isSuccess, member, withoutTrailingSlashes, type HttpSend } from './shared';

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

// No session or protocol-version header: the endpoint is stateless for us.
const HEADERS: Readonly<Record<string, string>> = Object.freeze({ Accept: 'application/json, text/event-stream' });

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

function dataOf(line: string): string | null {
  if (!line.startsWith('data:')) return null;
  return line.slice(5).replace(/^\s/, '');
}

/**
 * The JSON-RPC message in an answer body: a JSON object as it stands, or
 * the last parsable `data:` line of an event stream.
 */
export function parseRpcResponse(body: string): unknown {
  const text = body.trim();
  if (text.startsWith('{')) return JSON.parse(text);
  let found: unknown = null;
  for (const raw of text.split('\n')) {
    const data = dataOf(raw.endsWith('\r') ? raw.slice(0, -1) : raw);
    if (data === null || data.trim() === '') continue;
    try {
      found = JSON.parse(data);
    } catch {
      // a data line that is not JSON is skipped
    }
  }
  if (!isPresent(found)) throw new Error(NO_MESSAGE);
  return found;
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

export class McpClient {
  readonly base: string;
  readonly endpoint: string;
  _id = 0;
  serverInfo: unknown = null;
  tools: McpTool[] = [];
  private readonly send: HttpSend;

  constructor(base: string, send: HttpSend = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.endpoint = this.base + MCP_PATH;
    this.send = send;
  }

  private post(message: object) {
    return this.send({ method: 'POST', url: this.endpoint, body: JSON.stringify(message), headers: { ...HEADERS } });
  }

  /** One request; resolves with the answer's `result`. */
  async _rpc(method: string, params: object = {}): Promise<unknown> {
    this._id += 1;
    const response = await this.post({ jsonrpc: '2.0', id: this._id, method, params });
    if (!isSuccess(response.status)) {
      throw new Error(`MCP ${method} -> HTTP ${response.status}: ${bodyHead(String(response.body ?? ''))}`);
    }
    const message = parseRpcResponse(String(response.body ?? ''));
    const error = member(message, 'error');
    if (error !== undefined && error !== null) throw new Error(`MCP ${method} error: ${rpcErrorText(error)}`);
    return member(message, 'result') ?? null;
  }

  async connect(): Promise<McpConnection> {
    const init = await this._rpc('initialize', {
      protocolVersion: MCP_PROTOCOL_VERSION,
      capabilities: {},
      clientInfo: { ...CLIENT_INFO },
    });
    this.serverInfo = member(init, 'serverInfo') ?? null;
    try {
      await this.post({ jsonrpc: '2.0', method: 'notifications/initialized', params: {} });
    } catch {
      // whatever the notification gets back is of no interest
    }
    // Only the first page of tools: a continuation cursor is not followed.
    const listed = member(await this._rpc('tools/list', {}), 'tools');
    this.tools = (Array.isArray(listed) ? listed : []).filter(
      (tool): tool is McpTool => isRecord(tool) && isReadOnlyTool(tool['name']),
    );
    return { serverInfo: this.serverInfo, tools: this.tools };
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
