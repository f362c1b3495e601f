import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SERVER_INFO, startDevServer, type DevServer } from '../../../e2e/peers/dev-server.mjs';
import { McpClient, NO_MESSAGE, parseRpcResponse, READ_ONLY_TOOLS, unwrapToolResult } from './mcp';
import { TRANSPORTS, type Transport } from './testing';

const ACCEPT = 'application/json, text/event-stream';
const INITIALIZE =
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"glimra-code-viewer","version":"0.1.0"}}}';
const INITIALIZED = '{"jsonrpc":"2.0","method":"notifications/initialized","params":{}}';
const TOOLS_LIST = '{"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}}';

describe('parseRpcResponse', () => {
  const msg = (n: number) => JSON.stringify({ jsonrpc: '2.0', id: 1, result: { n } });

  it.each<[string, string, unknown]>([
    ['plain JSON with surrounding white space', `\n  ${msg(1)}  \n`, { jsonrpc: '2.0', id: 1, result: { n: 1 } }],
    ['an event stream with one data line', `event: message\ndata: ${msg(1)}\n\n`, { jsonrpc: '2.0', id: 1, result: { n: 1 } }],
    ['the later of two data lines', `data: ${msg(1)}\n\ndata: ${msg(2)}\n\n`, { jsonrpc: '2.0', id: 1, result: { n: 2 } }],
    ['a data line that is not JSON is skipped', `data: ${msg(1)}\ndata: not json\n`, { jsonrpc: '2.0', id: 1, result: { n: 1 } }],
    ['CRLF line ends', `event: message\r\ndata: ${msg(3)}\r\n\r\n`, { jsonrpc: '2.0', id: 1, result: { n: 3 } }],
    ['data without a space after the colon', `data:${msg(4)}`, { jsonrpc: '2.0', id: 1, result: { n: 4 } }],
    ['comments, ids and blank data ignored', `: ping\nid: 7\ndata:   \ndata: ${msg(5)}\nretry: 10`, { jsonrpc: '2.0', id: 1, result: { n: 5 } }],
    ['a scalar data value', 'data: 5', 5],
  ])('reads %s', (_name, body, expected) => {
    expect(parseRpcResponse(body)).toEqual(expected);
  });

  it.each<[string, string]>([
    ['an empty body', ''],
    ['white space only', ' \n\t'],
    ['an event stream without data', 'event: message\n\n'],
    ['only non-JSON data', 'data: hello\ndata: {broken'],
    ['a data line not at the line start', 'event: x\n  data: {"a":1}'],
    ['a message spread over two data lines', 'data: {"a":\ndata: 1}'],
    ['a null message', 'data: null'],
    ['a false message', 'data: false'],
    ['a later null replacing a message', `data: ${msg(1)}\ndata: null`],
  ])('finds no message in %s', (_name, body) => {
    expect(() => parseRpcResponse(body)).toThrow(NO_MESSAGE);
  });

  it('fails with the parser message for broken JSON that starts with a brace', () => {
    expect(() => parseRpcResponse('{"jsonrpc": ')).toThrow(SyntaxError);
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

  describe.each(['json', 'sse'] as const)('with %s answers', (format) => {
    beforeEach(() => dev.configure({ format }));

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

  it('sends only the Accept header of its own, with the JSON content type, and no session header', async () => {
    await client().connect();
    for (const { method, path, headers } of dev.requests) {
      expect([method, path, headers['accept'], headers['content-type']]).toEqual([
        'POST',
        '/__dev/mcp',
        ACCEPT,
        'application/json',
      ]);
      expect(Object.keys(headers).filter((h) => h.startsWith('mcp-'))).toEqual([]);
    }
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

  it('reads the later data line of an event stream and skips non-JSON data', async () => {
    const msg = (n: number) => JSON.stringify({ jsonrpc: '2.0', id: 1, result: { n } });
    dev.configure({
      answers: {
        'tools/list': {
          status: 200,
          contentType: 'text/event-stream',
          body: `event: message\ndata: ${msg(1)}\ndata: not json\n\nevent: message\ndata: ${msg(2)}\ndata: {oops\n\n`,
        },
      },
    });
    await expect(client()._rpc('tools/list')).resolves.toEqual({ n: 2 });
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
  it('hands http_request the method, endpoint, compact body and Accept header only', async () => {
    const dev = await startDevServer();
    try {
      const transport = TRANSPORTS[1]();
      await new McpClient(`${dev.url}/`, transport.send).connect();
      const headers = { Accept: ACCEPT };
      expect(transport.invoked).toEqual([
        { method: 'POST', url: dev.endpoint, body: INITIALIZE, headers },
        { method: 'POST', url: dev.endpoint, body: INITIALIZED, headers },
        { method: 'POST', url: dev.endpoint, body: TOOLS_LIST, headers },
      ]);
    } finally {
      await dev.close();
    }
  });
});
