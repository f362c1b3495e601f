// A dev server that misbehaves on purpose, in the real window: each answer
// ends in a readable status line, nothing it sends runs as script, and the
// reviewer can go on opening files meanwhile, even while requests hang.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { chooseFolder, launchApp, startServer, tempProject, until as untilWithin, pageHelpers } from '../harness.mjs';
import { record } from '../figures.mjs';

const PAYLOAD = '<img src=x onerror="window.__canary=1"><script>window.__canary=2</script>';

const until = (check, what, ms = 20000) => untilWithin(check, what, ms);

// The first path segment picks the misbehaviour.
function misbehave(req, res) {
  const mode = req.url.split('/')[1];
  switch (mode) {
    case 'html':
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(`<!doctype html><title>x</title>${PAYLOAD}`);
    case 'html500':
      res.writeHead(500, { 'content-type': 'text/html' });
      return res.end(`<h1>boom</h1>${PAYLOAD}`);
    case 'malformed':
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end('{"jsonrpc":"2.0","id":1,"result":{"serverInfo":');
    case 'script-json':
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(JSON.stringify({ jsonrpc: '2.0', id: 1, error: { code: -1, message: PAYLOAD } }));
    case 'sse-million': {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      const chunk = 'data: x\n'.repeat(10000);
      for (let i = 0; i < 100; i++) res.write(chunk);
      return res.end();
    }
    case 'huge': {
      // 100 MB, beyond what the relay accepts.
      res.writeHead(200, { 'content-type': 'application/json' });
      const mb = Buffer.alloc(1 << 20, 'a');
      let sent = 0;
      const more = () => {
        while (sent < 100) {
          sent++;
          if (!res.write(mb)) return res.once('drain', more);
        }
        res.end();
      };
      return more();
    }
    case 'loop':
      res.writeHead(302, { location: `/loop/${Number(/^\/loop\/(\d+)/.exec(req.url)?.[1] ?? 0) + 1}` });
      return res.end();
    case 'silent':
      return undefined; // accepted, never answered
    default:
      res.writeHead(404);
      return res.end();
  }
}

describe('hostile peers in the real window', () => {
  let app;
  let project;
  let peer;
  const { status, waitStatus, row } = pageHelpers(() => app.driver, 20000);
  const canary = () => app.driver.executeScript('return window.__canary');

  async function connect(mode) {
    const field = app.driver.findElement(By.id('mcp-url'));
    await field.clear();
    await field.sendKeys(`${peer.url}/${mode}`);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Connect MCP']")).click();
  }

  before(async () => {
    peer = await startServer('127.0.0.1', misbehave);
    app = await launchApp();
    project = tempProject({ 'a.txt': 'alpha\n', 'b.txt': 'beta\n' });
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await waitStatus(/^Opened /);
  });
  after(async () => {
    await app?.quit();
    await peer?.close();
    project?.remove();
  });

  const cases = [
    ['an HTML page with script', 'html', /^MCP connect failed: No JSON-RPC message in MCP response$/],
    ['an HTML error page with script', 'html500', /^MCP connect failed: MCP initialize -> HTTP 500: /],
    ['malformed JSON', 'malformed', /^MCP connect failed: \S/],
    ['a JSON-RPC error carrying markup', 'script-json', /^MCP connect failed: MCP initialize error: /],
    ['an event stream of a million data lines', 'sse-million', /^MCP connect failed: No JSON-RPC message in MCP response$/],
    ['a 100 MB body', 'huge', /^MCP connect failed: \S/],
    ['a redirect loop', 'loop', /^MCP connect failed: error following redirect for url \(http:\/\/127\.0\.0\.1:\d+\/loop\/\d+/],
  ];
  for (const [name, mode, expected] of cases) {
    it(`answers ${name} with a readable status, running nothing`, async () => {
      await connect(mode);
      const shown = await waitStatus(expected, 60000);
      assert.ok(shown.length < 400, `status of ${shown.length} characters`);
      assert.equal(await canary(), null);
      // The page still works: a file opens and the status line moves on.
      await row('a.txt').click();
      await waitStatus(/a\.txt — /);
      await row('b.txt').click();
      await waitStatus(/b\.txt — /);
      record('hostile peers', `dev server answering ${name}`, shown);
    });
  }

  it('keeps opening files while requests hang on a server that never answers', async () => {
    await connect('silent');
    await waitStatus(/⏳ Connecting to \/__dev\/mcp…/);
    // The file opens, and the line still says what is pending.
    await row('a.txt').click();
    await waitStatus(/^⏳ Connecting to \/__dev\/mcp…\s+·\s+a\.txt — 2 lines$/);
    // 50 more hanging requests straight through the bridge, then a read.
    const r = await app.run(
      `for (let i = 0; i < 50; i++) {
         window.__HOST__.core.invoke('http_request', { method: 'GET', url: arguments[0] + '/silent/' + i, body: null, headers: {} })
           .catch(() => {});
       }
       await new Promise((r) => setTimeout(r, 300));
       const t0 = performance.now();
       const text = await window.__HOST__.core.invoke('read_file', { root: arguments[1], relPath: 'b.txt' });
       return { text, ms: performance.now() - t0 };`,
      peer.url,
      project.root,
    );
    assert.ok(r.ok, r.error);
    assert.equal(r.value.text, 'beta\n');
    assert.ok(r.value.ms < 1000, `read_file took ${r.value.ms} ms behind 51 hanging requests`);
    record('load', 'read_file behind 51 hanging http_request calls (ms)', Math.round(r.value.ms));
    assert.equal(await canary(), null);
    await app.screenshot('hostile-peers');
  });
});
