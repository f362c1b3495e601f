// http_request from the page, through the bridge, to a local server.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startServer } from '../harness.mjs';

describe('http relay', () => {
  let app;
  let server;
  let bodies;
  before(async () => {
    app = await launchApp();
    bodies = [];
    server = await startServer('127.0.0.1', (req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        bodies.push(body);
        if (req.url === '/mcp') {
          // Answers, then keeps the stream open with keep-alive comments.
          res.writeHead(200, { 'content-type': 'text/event-stream' });
          res.write(': ping\n\ndata: {"jsonrpc":"2.0","id":1,"result":{"tools":[]}}\n\n');
          const timer = setInterval(() => res.write(': keep-alive\n\n'), 50);
          res.on('close', () => clearInterval(timer));
          return;
        }
        res.writeHead(req.url === '/missing' ? 404 : 200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ method: req.method, path: req.url }));
      });
    });
  });
  after(async () => {
    await app?.quit();
    await server?.close();
  });

  it('relays a request with the default headers and answers {status, body, headers}', async () => {
    const r = await app.invoke('http_request', {
      method: 'post',
      url: `${server.url}/v1/search`,
      body: '{"q":"routes"}',
      headers: { 'X-Trace': 'e2e' },
    });
    assert.ok(r.ok, r.error);
    const { status, body, headers } = r.value;
    assert.deepEqual({ status, body }, { status: 200, body: '{"method":"POST","path":"/v1/search"}' });
    assert.equal(headers['content-type'], 'application/json');
    const seen = server.requests.at(-1).headers;
    assert.equal(seen['user-agent'], 'glimra-code-viewer/0.1');
    assert.equal(seen['content-type'], 'application/json');
    assert.equal(seen['x-trace'], 'e2e');
    assert.equal(bodies.at(-1), '{"q":"routes"}');
  });

  it('ends an event stream once the awaited JSON-RPC response is in', async () => {
    const r = await app.invoke('http_request', {
      method: 'POST',
      url: `${server.url}/mcp`,
      body: '{"jsonrpc":"2.0","id":1,"method":"tools/list"}',
      headers: { Accept: 'application/json, text/event-stream' },
      untilJsonRpcId: 1,
    });
    assert.ok(r.ok, r.error);
    assert.equal(r.value.body, ': ping\n\ndata: {"jsonrpc":"2.0","id":1,"result":{"tools":[]}}\n\n');
    assert.equal(r.value.headers['content-type'], 'text/event-stream');
  });

  it('answers a 404 as a status, not an error, and refuses a bad method', async () => {
    const missing = await app.invoke('http_request', { method: 'GET', url: `${server.url}/missing`, headers: {} });
    assert.equal(missing.value.status, 404);
    const bad = await app.invoke('http_request', { method: 'GE T', url: server.url, headers: {} });
    assert.deepEqual(bad, { ok: false, error: 'bad method GE T', type: 'string' });
  });
});
