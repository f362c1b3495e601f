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
        res.writeHead(req.url === '/missing' ? 404 : 200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ method: req.method, path: req.url }));
      });
    });
  });
  after(async () => {
    await app?.quit();
    await server?.close();
  });

  it('relays a request with the default headers and answers {status, body}', async () => {
    const r = await app.invoke('http_request', {
      method: 'post',
      url: `${server.url}/v1/search`,
      body: '{"q":"routes"}',
      headers: { 'X-Trace': 'e2e' },
    });
    assert.deepEqual(r, { ok: true, value: { status: 200, body: '{"method":"POST","path":"/v1/search"}' } });
    const seen = server.requests.at(-1).headers;
    assert.equal(seen['user-agent'], 'glimra-code-viewer/0.1');
    assert.equal(seen['content-type'], 'application/json');
    assert.equal(seen['x-trace'], 'e2e');
    assert.equal(bodies.at(-1), '{"q":"routes"}');
  });

  it('answers a 404 as a status, not an error, and refuses a bad method', async () => {
    const missing = await app.invoke('http_request', { method: 'GET', url: `${server.url}/missing`, headers: {} });
    assert.equal(missing.value.status, 404);
    const bad = await app.invoke('http_request', { method: 'GE T', url: server.url, headers: {} });
    assert.deepEqual(bad, { ok: false, error: 'bad method GE T', type: 'string' });
  });
});
