// A dev server built on the official MCP SDK's streamable HTTP transport, to
// hold the reviewer's client to what real servers do. Stateful (the SDK's
// default: a session per initialize, one transport each) or stateless (a
// fresh server and transport per request); answers as JSON or as event
// streams. The tools are a few read-only ones and one that would write.
//
//   const dev = await startSdkDevServer({ stateful: true, json: false });
//   dev.requests  // {method, session} of every request to the endpoint
//   dev.toolCalls // {name, arguments} of every tools/call
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { CallToolRequestSchema, isInitializeRequest, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

export const SDK_SERVER_INFO = Object.freeze({ name: 'glimra-dev (sdk)', version: '1.0.0' });

const RESULTS = {
  project_overview: () => ({ name: 'shop', framework: 'glimra-python' }),
  route_list: () => ({ routes: [{ method: 'GET', path: '/users' }, { method: 'POST', path: '/users' }] }),
  orm_describe: () => [{ model: 'User', table: 'users' }],
  migration_status: () => ({ pending: ['002_add_email_index'], applied: 3 }),
  index_search: (args) => [{ path: 'src/routes/users.py', line: 7, score: 0.91, query: args.query ?? '' }],
  file_write: () => ({ ok: true }),
};

function makeServer(toolCalls) {
  const server = new Server({ ...SDK_SERVER_INFO }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: Object.keys(RESULTS).map((name) => ({
      name,
      description: name,
      inputSchema: { type: 'object', properties: name === 'index_search' ? { query: { type: 'string' }, limit: { type: 'number' } } : {} },
    })),
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const { name, arguments: args = {} } = request.params;
    toolCalls.push({ name, arguments: args });
    const result = RESULTS[name];
    if (!result) return { isError: true, content: [{ type: 'text', text: `Unknown tool: ${name}` }] };
    return { content: [{ type: 'text', text: JSON.stringify(result(args)) }] };
  });
  return server;
}

async function readJson(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  return text === '' ? undefined : JSON.parse(text);
}

export async function startSdkDevServer({ stateful = true, json = false } = {}) {
  const requests = [];
  const toolCalls = [];
  const transports = new Map();
  const sockets = new Set();

  async function stateless(req, res, body) {
    const server = makeServer(toolCalls);
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: json });
    res.on('close', () => {
      void transport.close();
      void server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res, body);
  }

  async function withSessions(req, res, body) {
    const session = req.headers['mcp-session-id'];
    let transport = typeof session === 'string' ? transports.get(session) : undefined;
    if (transport === undefined && session === undefined && req.method === 'POST' && isInitializeRequest(body)) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: json,
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => transports.delete(transport.sessionId);
      await makeServer(toolCalls).connect(transport);
    }
    if (transport === undefined) {
      const [status, code, message] =
        session === undefined ? [400, -32000, 'Bad Request: Server not initialized'] : [404, -32001, 'Session not found'];
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ jsonrpc: '2.0', error: { code, message }, id: null }));
      return;
    }
    await transport.handleRequest(req, res, body);
  }

  const server = http.createServer(async (req, res) => {
    const path = (req.url ?? '/').split('?')[0];
    if (path !== '/__dev/mcp') {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = req.method === 'POST' ? await readJson(req) : undefined;
      requests.push({ method: req.method, session: req.headers['mcp-session-id'] ?? null, version: req.headers['mcp-protocol-version'] ?? null });
      await (stateful ? withSessions : stateless)(req, res, body);
    } catch (error) {
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end(`sdk server failed: ${error instanceof Error ? error.message : String(error)}`);
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    toolCalls,
    /** Ids of the sessions still open. */
    sessions: () => [...transports.keys()],
    /** Forgets every session, as a restarted server would. */
    endSessions: async () => {
      const open = [...transports.values()];
      transports.clear();
      await Promise.all(open.map((t) => t.close()));
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
