// A fake Glimra dev server: the MCP tool endpoint /__dev/mcp, answering
// JSON-RPC over HTTP as plain JSON or as an event stream. It offers some
// read-only tools and some that would write, and can be told to fail.
// Stateless by default; with `sessions` it opens a session at initialize
// (the Mcp-Session-Id header) and, as the streamable HTTP transport does,
// refuses later requests without it (400), with an unknown one (404) or with
// another protocol version in MCP-Protocol-Version (400), and ends it on DELETE.
//
//   const dev = await startDevServer({ format: 'sse', sessions: true });
//   dev.endSessions()  // as if the server restarted: known ids answer 404
//   dev.configure({ answers: { 'tools/list': { status: 500, body: 'x'.repeat(500) } } });
//   dev.requests   // every HTTP request: { method, path, headers, body }
//   dev.toolCalls  // every tools/call: { name, arguments }
//   await dev.close();
import { randomUUID } from 'node:crypto';
import { rawAnswer, serve } from './serve.mjs';

export const MCP_PATH = '/__dev/mcp';
export const PROTOCOL_VERSION = '2025-06-18';

export const DEFAULT_SERVER_INFO = Object.freeze({ name: 'glimra-dev (fake)', version: '0.3.0' });

/** Tools that would change the project; a read-only client must never call them. */
export const WRITE_TOOLS = Object.freeze(['file_write', 'migration_run', 'database_query']);

export const DEFAULT_TOOLS = Object.freeze([
  'project_overview',
  'file_write',
  'route_list',
  'orm_describe',
  'migration_run',
  'migration_status',
  'index_search',
  'database_query',
  'file_read',
]);

export const DEFAULT_RESULTS = Object.freeze({
  project_overview: { name: 'shop', framework: 'glimra-python', version: '3.1.0', debug: true },
  route_list: {
    routes: [
      { method: 'GET', path: '/users', handler: 'src/routes/users.py:list_users' },
      { method: 'POST', path: '/users', handler: 'src/routes/users.py:create_user' },
      { method: 'GET', path: '/health', handler: 'app.py:health' },
    ],
  },
  orm_describe: [{ model: 'User', table: 'users', fields: ['id', 'name', 'email', 'password'] }],
  migration_status: { pending: ['002_add_email_index', '003_sessions'], applied: 5 },
  index_search: (args) => ({
    query: args.query ?? '',
    limit: args.limit ?? null,
    hits: [{ path: 'src/routes/users.py', line: 7, text: 'users = User().select()' }],
  }),
  file_read: (args) => ({ path: args.path ?? '', text: '' }),
  file_write: () => ({ ok: true }),
  migration_run: () => ({ ok: true }),
  database_query: () => ({ rows: [] }),
});

function defaults() {
  return {
    format: 'json',
    sessions: false,
    keepOpen: false,
    protocolVersion: PROTOCOL_VERSION,
    serverInfo: DEFAULT_SERVER_INFO,
    tools: DEFAULT_TOOLS,
    results: {},
    answers: {},
  };
}

function toolDefinition(tool) {
  if (typeof tool !== 'string') return tool;
  const writes = WRITE_TOOLS.includes(tool);
  return {
    name: tool,
    description: writes ? `${tool} (changes the project)` : `${tool} (read-only)`,
    inputSchema: { type: 'object', properties: {} },
    annotations: { readOnlyHint: !writes },
  };
}

/** A tool's result as MCP carries it: one text item, JSON unless a plain text. */
function toolContent(value) {
  return { content: [{ type: 'text', text: typeof value === 'string' ? value : JSON.stringify(value) }] };
}

export async function startDevServer(options = {}) {
  let config = { ...defaults(), ...options };
  const toolCalls = [];
  /** Open session ids of a stateful server. */
  const sessions = new Set();

  function encode(message) {
    const json = JSON.stringify(message);
    if (config.format === 'sse') {
      return {
        status: 200,
        body: `event: message\ndata: ${json}\n\n`,
        contentType: 'text/event-stream',
        keepOpen: config.keepOpen,
      };
    }
    return { status: 200, body: json, contentType: 'application/json' };
  }

  const refuse = (status, code, message) => rawAnswer({ status, json: { jsonrpc: '2.0', id: null, error: { code, message } } });

  /** The session check of a stateful server; undefined lets the request through. */
  function sessionCheck(request, method) {
    const id = request.headers['mcp-session-id'];
    if (method === 'initialize' && request.method === 'POST') return undefined;
    if (id === undefined) return refuse(400, -32000, 'Bad Request: Server not initialized');
    if (!sessions.has(id)) return refuse(404, -32001, 'Session not found');
    // Without the header a server assumes an older version, as the transport allows.
    const version = request.headers['mcp-protocol-version'];
    if (version !== undefined && version !== config.protocolVersion) {
      return refuse(400, -32000, `Bad Request: Unsupported protocol version: ${version}`);
    }
    return undefined;
  }

  function reply(id, spec) {
    if ('result' in spec) return encode({ jsonrpc: '2.0', id, result: spec.result });
    if ('error' in spec) return encode({ jsonrpc: '2.0', id, error: spec.error });
    if ('content' in spec) return encode({ jsonrpc: '2.0', id, result: { content: spec.content, isError: spec.isError ?? false } });
    return rawAnswer(spec);
  }

  function standard(message) {
    const { id, method, params = {} } = message;
    switch (method) {
      case 'initialize': {
        const result = { protocolVersion: config.protocolVersion, capabilities: { tools: { listChanged: false } } };
        if (config.serverInfo !== null) result.serverInfo = config.serverInfo;
        const answer = reply(id, { result });
        if (config.sessions) {
          const session = randomUUID();
          sessions.add(session);
          answer.headers = { 'Mcp-Session-Id': session };
        }
        return answer;
      }
      case 'tools/list':
        return reply(id, { result: { tools: config.tools.map(toolDefinition) } });
      case 'tools/call': {
        const results = { ...DEFAULT_RESULTS, ...config.results };
        if (!Object.hasOwn(results, params.name)) {
          return reply(id, { error: { code: -32602, message: `Unknown tool: ${params.name}` } });
        }
        const entry = results[params.name];
        return reply(id, toolContent(typeof entry === 'function' ? entry(params.arguments ?? {}) : entry));
      }
      default:
        return reply(id, { error: { code: -32601, message: `Method not found: ${method}` } });
    }
  }

  const peer = await serve((request) => {
    if (request.path !== MCP_PATH || (request.method !== 'POST' && !(config.sessions && request.method === 'DELETE'))) {
      return { status: 404, body: 'not found', contentType: 'text/plain' };
    }
    if (request.method === 'DELETE') {
      const refused = sessionCheck(request, '');
      if (refused !== undefined) return refused;
      sessions.delete(request.headers['mcp-session-id']);
      return { status: 200, body: '' };
    }
    let message;
    try {
      message = JSON.parse(request.body);
    } catch {
      return rawAnswer({ status: 400, json: { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } } });
    }
    const { id, method, params = {} } = message;
    if (config.sessions) {
      const refused = sessionCheck(request, method);
      if (refused !== undefined) return refused;
    }
    if (method === 'tools/call') toolCalls.push({ name: params.name, arguments: params.arguments });
    const key = method === 'tools/call' ? `tools/call:${params.name}` : method;
    const override = config.answers[key] ?? (method === 'tools/call' ? config.answers['tools/call'] : undefined);
    if (override !== undefined) return reply(id, typeof override === 'function' ? override(message) : override);
    // A notification gets an empty 202, as the streamable HTTP transport answers it.
    if (id === undefined) return { status: 202, body: '' };
    return standard(message);
  });

  return {
    ...peer,
    endpoint: peer.url + MCP_PATH,
    toolCalls,
    sessions,
    /** Forgets every open session, as a restarted server would. */
    endSessions() {
      sessions.clear();
    },
    /** Merges options over the current ones; `answers` and `results` are merged key by key. */
    configure(patch) {
      config = {
        ...config,
        ...patch,
        answers: { ...config.answers, ...(patch.answers ?? {}) },
        results: { ...config.results, ...(patch.results ?? {}) },
      };
    },
    /** Back to the options given at start, with no requests recorded. */
    reset() {
      config = { ...defaults(), ...options };
      peer.requests.length = 0;
      toolCalls.length = 0;
      sessions.clear();
    },
  };
}
