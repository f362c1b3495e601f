// Load from the page in the real window: a thousand commands at once, file
// reads, listings and relayed requests to a slow server, every one answered
// and each answer the right one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startServer, tempProject } from '../harness.mjs';
import { record } from '../figures.mjs';

const FILES = 50;

describe('load in the real window', () => {
  let app;
  let project;
  let slow;
  before(async () => {
    const files = {};
    for (let i = 0; i < FILES; i++) files[`src/f${i}.txt`] = `file ${i}\n`.repeat(i + 1);
    project = tempProject(files);
    // Answers each request after 100 ms with its own path.
    slow = await startServer('127.0.0.1', (req, res) => {
      setTimeout(() => {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end(`echo ${req.url}`);
      }, 100);
    });
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
    await slow?.close();
    project?.remove();
  });

  it('answers 1,000 concurrent read_file, read_tree and http_request calls, each correctly', async () => {
    const r = await app.run(
      `const [root, base, files] = arguments;
       const invoke = window.__HOST__.core.invoke;
       const calls = [];
       for (let i = 0; i < 1000; i++) {
         const kind = i % 5 < 2 ? 'read_file' : i % 5 === 2 ? 'read_tree' : 'http_request';
         const n = i % files;
         const started =
           kind === 'read_file' ? invoke('read_file', { root, relPath: 'src/f' + n + '.txt' }).then((t) => t === ('file ' + n + '\\n').repeat(n + 1))
           : kind === 'read_tree' ? invoke('read_tree', { root }).then((t) => t.length === files + 1 && t[0].path === 'src')
           : invoke('http_request', { method: 'GET', url: base + '/q/' + i, body: null, headers: {} })
               .then((a) => a.status === 200 && a.body === 'echo /q/' + i);
         calls.push(started.then((ok) => [kind, ok], (e) => [kind, 'error: ' + e]));
       }
       const t0 = performance.now();
       const results = await Promise.all(calls);
       const wrong = results.filter(([, ok]) => ok !== true);
       return { count: results.length, wrong: wrong.slice(0, 5), wrongCount: wrong.length, ms: performance.now() - t0 };`,
      project.root,
      slow.url,
      FILES,
    );
    assert.ok(r.ok, r.error);
    assert.deepEqual({ count: r.value.count, wrong: r.value.wrong }, { count: 1000, wrong: [] });
    assert.equal(slow.requests.length, 400);
    record('load', 'concurrent commands from the page (400 read_file, 200 read_tree, 400 http_request to a 100 ms server), all answered correctly', r.value.count - r.value.wrongCount);
    record('load', 'time for all 1,000 (ms)', Math.round(r.value.ms));
  });
});
