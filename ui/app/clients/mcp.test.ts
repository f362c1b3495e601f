import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_SERVER_INFO,
  startDevServer,
  type DevServer,
  type DevServerOptions,
  type McpAnswerSpec,
} from '../../../e2e/peers/dev-server.mjs';
import { McpClient, NO_MESSAGE, parseRpcResponse, READ_ONLY_TOOLS, unwrapToolResult } from './mcp';
import { TRANSPORTS, type Transport } from './testing';

const ACCEPT = 'application/json, text/event-stream';
const INITIALIZE =
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"glimra-code-viewer","version":"0.1.0"}}}';
const INITIALIZED = '{"jsonrpc":"2.0","method":"notifications/initialized","params":{}}';
const TOOLS_LIST = '{"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}}';

describe('parseRpcResponse', () => {
  const ok = (id: number | string, n = 1) => JSON.stringify({ jsonrpc: '2.0', id, result: { n } });
  const note = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/progress', params: { progress: 1 } });
  const ping = JSON.stringify({ jsonrpc: '2.0', id: 'srv-1', method: 'ping' });
  const event = (data: string, type?: string) => `${type ? `event: ${type}\n` : ''}data: ${data}\n\n`;
  const SSE = 'text/event-stream';

  it.each<[string, string, string | undefined, unknown, (number | string)?]>([
    ['plain JSON with surrounding white space', `\n  ${ok(1)}  \n`, undefined, { n: 1 }],
    ['JSON by its content type', ok(1), 'application/json; charset=utf-8', { n: 1 }],
    ['an event stream with one message', event(ok(1), 'message'), SSE, { n: 1 }],
    ['an event stream recognised without a content type', event(ok(1)), undefined, { n: 1 }],
    ['a notification after the response', event(ok(1, 2)) + event(note), SSE, { n: 2 }],
    ['a ping request after the response', event(ok(1, 3)) + event(ping), SSE, { n: 3 }],
    ['notifications and a request before the response', event(note) + event(ping) + event(ok(1, 4)), SSE, { n: 4 }],
    ['a response to another id passed over', event(ok(7, 0)) + event(ok(1, 5)), SSE, { n: 5 }],
    ['data split over lines, joined with line feeds', 'data: {"jsonrpc":"2.0",\ndata: "id":1,"result":{"n":6}}\n\n', SSE, { n: 6 }],
    ['CRLF line ends', `event: message\r\ndata: ${ok(1, 7)}\r\n\r\n`, SSE, { n: 7 }],
    ['lone CR line ends', `: hello\revent: message\rdata: ${ok(1, 8)}\r\r`, SSE, { n: 8 }],
    ['data without a space after the colon, comments and ids', `: ping\nid: 7\ndata:${ok(1, 9)}\nretry: 10\n\n`, SSE, { n: 9 }],
    ['a byte order mark before the stream', `\ufeff${event(ok(1, 10))}`, SSE, { n: 10 }],
    ['a batch holding the response', `[${note},${ok(1, 11)}]`, 'application/json', { n: 11 }],
    ['a string id', event(ok('abc', 12)), SSE, { n: 12 }, 'abc'],
  ])('finds the response in %s', (_name, body, contentType, result, id = 1) => {
    expect(parseRpcResponse(body, id, 'tools/list', contentType)['result']).toEqual(result);
  });

  it.each<[string, string, string | undefined, string]>([
    ['an empty body', '', undefined, NO_MESSAGE],
    ['white space only', ' \n\t', SSE, NO_MESSAGE],
    ['an event stream without data', 'event: message\n\n', SSE, NO_MESSAGE],
    ['only non-JSON data', 'data: hello\n\ndata: {broken\n\n', SSE, NO_MESSAGE],
    ['a data line not at the line start', 'event: x\n  data: {"a":1}\n\n', SSE, NO_MESSAGE],
    ['an unterminated final event', `data: ${ok(1)}\n`, SSE, NO_MESSAGE],
    ['a scalar message', 'data: 5\n\n', SSE, NO_MESSAGE],
    ['an event of another type', event(ok(1), 'endpoint'), SSE, NO_MESSAGE],
    ['a notification only', event(note), SSE, 'MCP tools/list: no response to request 1 in the answer'],
    ['a ping request only', event(ping), SSE, 'MCP tools/list: no response to request 1 in the answer'],
    ['a response to another id', ok(2), 'application/json', 'MCP tools/list: no response to request 1 in the answer'],
    ['a response with neither result nor error', '{"jsonrpc":"2.0","id":1}', undefined, 'MCP tools/list: the response to request 1 has neither result nor error'],
    ['a null error and no result', event('{"jsonrpc":"2.0","id":1,"error":null}'), SSE, 'MCP tools/list: the response to request 1 has neither result nor error'],
  ])('fails on %s', (_name, body, contentType, message) => {
    expect(() => parseRpcResponse(body, 1, 'tools/list', contentType)).toThrow(new Error(message));
  });

  it('takes an error the server could not tie to a request', () => {
    const body = '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}';
    expect(parseRpcResponse(body, 3, 'tools/call')['error']).toEqual({ code: -32700, message: 'Parse error' });
  });

  it('fails with the parser message for a JSON body that does not parse', () => {
    expect(() => parseRpcResponse('{"jsonrpc": ', 1, 'initialize')).toThrow(SyntaxError);
    expect(() => parseRpcResponse('garbage', 1, 'initialize', 'application/json')).toThrow(SyntaxError);
  });
});

describe('unwrapToolResult', () => {
  const text = (t: string) => ({ type: 'text', text: t });

  it.each<[string, unknown, unknown]>([
    ['no result', null, null],
    ['an absent result', undefined, null],
    ['text items that form JSON only when joined', { content: [text('{"a":'), text('[1,2]}')] }, { a: [1, 2] }],
    ['a single text that is not JSON', { content: [text('plain words')] }, 'plain words'],
    ['texts joined by line breaks', { content: [text('one'), text('two')] }, 'one\ntwo'],
    ['other content types ignored', { content: [{ type: 'image', data: 'AAAA' }, text('7')], structuredContent: { x: 1 } }, 7],
    ['no content', {}, ''],
    ['isError false', { isError: false, content: [text('"ok"')] }, 'ok'],
  ])('unwraps %s', (_name, result, expected) => {
    expect(unwrapToolResult(result)).toEqual(expected);
  });

  it.each<[string, unknown, string]>([
    ['the texts joined', { isError: true, content: [text('bad'), { type: 'image' }, text('worse')] }, 'bad\n\nworse'],
    ['the fallback without texts', { isError: true, content: [] }, 'tool reported an error'],
    ['the fallback without content', { isError: true }, 'tool reported an error'],
  ])('fails on isError with %s', (_name, result, message) => {
    expect(() => unwrapToolResult(result)).toThrow(new Error(message));
  });
});

describe('McpClient fields', () => {
  // The security boundary that keeps the reviewer read-only: pinned name by
  // name, so swapping one for a writing tool fails here.
  it('allows exactly the 24 read-only tools, in order, and cannot be changed', () => {
    expect(READ_ONLY_TOOLS).toEqual([
      'project_overview', 'route_list', 'swagger_spec', 'orm_describe', 'database_tables', 'database_columns',
      'migration_status', 'queue_status', 'cache_stats', 'session_list', 'index_search', 'index_overview',
      'index_file', 'docs_list', 'git_status', 'deps_list', 'env_list', 'log_tail',
      'error_log', 'plan_current', 'plan_list', 'plan_read', 'file_read', 'file_list',
    ]);
    expect(Object.isFrozen(READ_ONLY_TOOLS)).toBe(true);
  });

  it.each(['http://h:7145', 'http://h:7145/', 'http://h:7145//'])('strips trailing slashes from %s', (base) => {
    const client = new McpClient(base);
    expect([client.base, client.endpoint]).toEqual(['http://h:7145', 'http://h:7145/__dev/mcp']);
    expect([client._id, client.serverInfo, client.tools]).toEqual([0, null, []]);
  });
});

describe.each(TRANSPORTS.map((make) => [make().name, make] as const))('McpClient over the %s', (_name, makeTransport) => {
  let dev: DevServer;
  let transport: Transport;
  const client = (base = dev.url) => new McpClient(base, transport.send);
  const sentBodies = () => dev.requests.map((r) => r.body);

  beforeAll(async () => {
    dev = await startDevServer();
  });
  afterAll(() => dev.close());
  beforeEach(() => {
    dev.reset();
    transport = makeTransport();
  });

  describe.each<[string, DevServerOptions]>([
    ['JSON answers', { format: 'json' }],
    ['event-stream answers', { format: 'sse' }],
    ['JSON answers in a session', { format: 'json', sessions: true }],
    ['event streams kept open in a session', { format: 'sse', sessions: true, keepOpen: true }],
  ])('with %s', (_name, options) => {
    beforeEach(() => dev.configure(options));

    it('connects with three compact messages and keeps only read-only tools', async () => {
      const c = client();
      const connection = await c.connect();
      expect(sentBodies()).toEqual([INITIALIZE, INITIALIZED, TOOLS_LIST]);
      expect(connection.serverInfo).toEqual(DEFAULT_SERVER_INFO);
      expect(connection.tools.map((t) => t.name)).toEqual([
        'project_overview',
        'route_list',
        'orm_describe',
        'migration_status',
        'index_search',
        'file_read',
      ]);
      expect([c.serverInfo, c.tools]).toEqual([connection.serverInfo, connection.tools]);
    });

    it('calls the audit tools and returns their parsed results', async () => {
      const c = client();
      await c.connect();
      const [overview, routes, orm, migrations, search] = await Promise.all([
        c.overview(),
        c.routes(),
        c.orm(),
        c.migrations(),
        c.search('select('),
      ]);
      expect(dev.toolCalls).toEqual([
        { name: 'project_overview', arguments: {} },
        { name: 'route_list', arguments: {} },
        { name: 'orm_describe', arguments: {} },
        { name: 'migration_status', arguments: {} },
        { name: 'index_search', arguments: { query: 'select(', limit: 20 } },
      ]);
      expect(dev.requests.slice(3).map((r) => JSON.parse(r.body).id)).toEqual([3, 4, 5, 6, 7]);
      expect(overview).toMatchObject({ name: 'shop' });
      expect(routes).toMatchObject({ routes: [{ path: '/users' }, { path: '/users' }, { path: '/health' }] });
      expect(orm).toEqual([expect.objectContaining({ model: 'User' })]);
      expect(migrations).toEqual({ pending: ['002_add_email_index', '003_sessions'], applied: 5 });
      expect(search).toMatchObject({ query: 'select(', limit: 20 });
    });
  });

  it('sends Accept and the JSON content type, then the agreed version, and no session header to a stateless server', async () => {
    await client().connect();
    for (const { method, path, headers } of dev.requests) {
      expect([method, path, headers['accept'], headers['content-type']]).toEqual([
        'POST',
        '/__dev/mcp',
        ACCEPT,
        'application/json',
      ]);
    }
    const mcpHeaders = dev.requests.map((r) => Object.keys(r.headers).filter((h) => h.startsWith('mcp-')));
    expect(mcpHeaders).toEqual([[], ['mcp-protocol-version'], ['mcp-protocol-version']]);
    expect(dev.requests[2]?.headers['mcp-protocol-version']).toBe('2025-06-18');
  });

  describe('in a session', () => {
    beforeEach(() => dev.configure({ sessions: true }));
    const sessionsSent = () => dev.requests.map((r) => `${r.method} ${r.headers['mcp-session-id'] ?? '-'}`);

    it('sends the session back after initialize and ends it with DELETE on close', async () => {
      const c = client();
      await c.connect();
      const [session] = [...dev.sessions];
      expect(c.sessionId).toBe(session);
      await c.routes();
      await c.close();
      expect(sessionsSent()).toEqual(['POST -', ...Array(3).fill(`POST ${session}`), `DELETE ${session}`]);
      expect(dev.sessions.size).toBe(0);
      expect(c.sessionId).toBeNull();
    });

    it('opens one new session when the server has forgotten it, and the calls go through', async () => {
      const c = client();
      await c.connect();
      dev.endSessions();
      const results = await Promise.all([c.overview(), c.routes(), c.orm(), c.migrations()]);
      expect(results.every((r) => r !== null)).toBe(true);
      const initializes = dev.requests.filter((r) => JSON.parse(r.body || '{}').method === 'initialize');
      expect(initializes).toHaveLength(2);
      expect(dev.sessions.size).toBe(1);
      expect(c.sessionId).toBe([...dev.sessions][0]);
    });

    it('fails on a version it does not speak, and ends the session the server opened', async () => {
      dev.configure({ protocolVersion: '2099-01-01' });
      await expect(client().connect()).rejects.toThrow(
        new Error('MCP initialize: the server agreed protocol version 2099-01-01; this reviewer speaks 2025-06-18'),
      );
      await vi.waitFor(() => expect(dev.requests.map((r) => r.method)).toEqual(['POST', 'DELETE']));
      expect(dev.sessions.size).toBe(0);
    });

    it('says what the server refused without the session', async () => {
      await expect(client()._rpc('tools/list')).rejects.toThrow(
        'MCP tools/list -> HTTP 400: {"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Bad Request: Server not initialized"}}',
      );
    });
  });

  it.each<[string, McpAnswerSpec, string]>([
    ['a notification last', { status: 200, contentType: 'text/event-stream', body: 'data: {"jsonrpc":"2.0","method":"notifications/message","params":{}}\n\n' }, 'MCP tools/list: no response to request 1 in the answer'],
    ['no result', { json: { jsonrpc: '2.0', id: 1 } }, 'MCP tools/list: the response to request 1 has neither result nor error'],
    ['another id', { json: { jsonrpc: '2.0', id: 9, result: {} } }, 'MCP tools/list: no response to request 1 in the answer'],
  ])('fails an answer with %s', async (_name, answer, message) => {
    dev.configure({ answers: { 'tools/list': answer } });
    await expect(client()._rpc('tools/list')).rejects.toThrow(new Error(message));
  });

  it.each(['/', '//'])('posts to the same endpoint for a base ending in %s', async (slashes) => {
    await client(dev.url + slashes)._rpc('tools/list');
    expect(dev.requests.map((r) => r.path)).toEqual(['/__dev/mcp']);
  });

  it.each<[string, { status: number; body: string }]>([
    ['a 500 with a body', { status: 500, body: 'down' }],
    ['a 200 with garbage', { status: 200, body: 'garbage' }],
    ['an RPC error', { status: 200, body: '{"jsonrpc":"2.0","error":{"code":1,"message":"no"}}' }],
  ])('ignores %s answering the notification', async (_name, answer) => {
    dev.configure({ answers: { 'notifications/initialized': answer } });
    await expect(client().connect()).resolves.toMatchObject({ serverInfo: DEFAULT_SERVER_INFO });
    expect(dev.requests).toHaveLength(3);
  });

  it('fails a request answered 202 with an empty body', async () => {
    dev.configure({ answers: { 'tools/list': { status: 202, body: '' } } });
    await expect(client().connect()).rejects.toThrow(new Error(NO_MESSAGE));
  });

  it('reads the response from a stream that goes on with notifications and a ping', async () => {
    const msg = (id: number | string, method?: string) =>
      JSON.stringify(method ? { jsonrpc: '2.0', id, method } : { jsonrpc: '2.0', id, result: { n: id } });
    dev.configure({
      answers: {
        'tools/list': {
          status: 200,
          contentType: 'text/event-stream',
          body: `event: message\ndata: not json\n\ndata: ${msg(1)}\n\ndata: ${msg('s1', 'ping')}\n\n: keep-alive\n\n`,
          keepOpen: true,
        },
      },
    });
    await expect(client()._rpc('tools/list')).resolves.toEqual({ n: 1 });
  });

  it('keeps only allow-listed tools, in the server order, and no serverInfo when the server gives none', async () => {
    dev.configure({ serverInfo: null, tools: ['project_overview', 'file_write', 'route_list'] });
    const connection = await client().connect();
    expect(connection).toEqual({
      serverInfo: null,
      tools: [expect.objectContaining({ name: 'project_overview' }), expect.objectContaining({ name: 'route_list' })],
    });
  });

  it('takes an empty tool list when tools/list has none', async () => {
    dev.configure({ answers: { 'tools/list': { result: {} } } });
    await expect(client().connect()).resolves.toEqual({ serverInfo: DEFAULT_SERVER_INFO, tools: [] });
  });

  it('refuses a tool off the allow-list without sending anything', async () => {
    const c = client();
    await c.connect();
    const sent = dev.requests.length;
    await expect(c.call('file_write', { path: 'x', contents: '' })).rejects.toThrow(
      new Error('Refusing to call non-read-only tool "file_write" from the reviewer.'),
    );
    expect(dev.requests).toHaveLength(sent);
    expect(c._id).toBe(2);
    expect(dev.toolCalls).toEqual([]);
  });

  it('calls an allow-listed tool the server did not offer', async () => {
    await expect(client().call('git_status')).rejects.toThrow(new Error('MCP tools/call error: Unknown tool: git_status'));
    expect(dev.toolCalls).toEqual([{ name: 'git_status', arguments: {} }]);
  });

  it.each<[string, unknown, unknown]>([
    ['text items joined into one JSON value', { content: [{ type: 'text', text: '{"a":' }, { type: 'text', text: '1}' }] }, { a: 1 }],
    ['a text that is not JSON', { content: [{ type: 'text', text: 'all clean' }] }, 'all clean'],
    ['no result', { result: null }, null],
  ])('unwraps %s', async (_name, answer, expected) => {
    dev.configure({ answers: { 'tools/call:git_status': answer as { result: unknown } } });
    await expect(client().call('git_status')).resolves.toEqual(expected);
  });

  it.each<[string, unknown, string]>([
    ['with its texts', { isError: true, content: [{ type: 'text', text: 'index missing' }, { type: 'text', text: 'run make index' }] }, 'index missing\nrun make index'],
    ['without text', { isError: true, content: [] }, 'tool reported an error'],
  ])('fails a tool result flagged as an error %s', async (_name, answer, message) => {
    dev.configure({ answers: { 'tools/call': answer as { content: unknown[] } } });
    await expect(client().routes()).rejects.toThrow(new Error(message));
  });

  it.each<[string, unknown, string]>([
    ['with a message', { code: -32000, message: 'server busy' }, 'MCP initialize error: server busy'],
    ['without a message, as compact JSON', { code: -32000, data: { why: 'x' } }, 'MCP initialize error: {"code":-32000,"data":{"why":"x"}}'],
  ])('fails on a JSON-RPC error %s', async (_name, error, message) => {
    dev.configure({ answers: { initialize: { error } } });
    await expect(client().connect()).rejects.toThrow(new Error(message));
    expect(dev.requests).toHaveLength(1);
  });

  it('quotes only the first 200 characters of a failing HTTP body', async () => {
    const body = `${'a'.repeat(199)}é${'z'.repeat(300)}`;
    dev.configure({ answers: { 'tools/list': { status: 500, body, contentType: 'text/plain; charset=utf-8' } } });
    await expect(client().connect()).rejects.toThrow(new Error(`MCP tools/list -> HTTP 500: ${'a'.repeat(199)}é`));
  });

  it('passes a transport failure on', async () => {
    const closed = await startDevServer();
    await closed.close();
    await expect(client(closed.url).connect()).rejects.toThrow();
  });
});

describe('McpClient through the desktop bridge', () => {
  it('hands http_request the method, endpoint, compact body, headers and the id to wait for', async () => {
    const dev = await startDevServer();
    try {
      const transport = TRANSPORTS[1]();
      await new McpClient(`${dev.url}/`, transport.send).connect();
      const headers = { Accept: ACCEPT };
      const agreed = { ...headers, 'MCP-Protocol-Version': '2025-06-18' };
      expect(transport.invoked).toEqual([
        { method: 'POST', url: dev.endpoint, body: INITIALIZE, headers, untilJsonRpcId: 1 },
        { method: 'POST', url: dev.endpoint, body: INITIALIZED, headers: agreed },
        { method: 'POST', url: dev.endpoint, body: TOOLS_LIST, headers: agreed, untilJsonRpcId: 2 },
      ]);
    } finally {
      await dev.close();
    }
  });
});
