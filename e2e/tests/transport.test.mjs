// Answers cross the bridge whole and with their keys in the host's order,
// checked inside the page where the page's own code sees them.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { cancelFolderDialog, launchApp, startServer, tempProject } from '../harness.mjs';

// Runs one command in the page and describes its answer: the key order of
// every object in it (each distinct order once), and its size as JSON.
const DESCRIBE = `
  const [command, commandArgs] = args;
  const t0 = performance.now();
  const value = await window.__HOST__.core.invoke(command, commandArgs);
  const ms = performance.now() - t0;
  const orders = new Set();
  const walk = (v) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v !== null && typeof v === 'object') {
      orders.add(Object.keys(v).join(','));
      Object.values(v).forEach(walk);
    }
  };
  walk(value);
  return { orders: [...orders], length: JSON.stringify(value).length, ms,
           count: Array.isArray(value) ? value.length : null,
           last: Array.isArray(value) ? value.at(-1) : null,
           head: typeof value === 'string' ? value.slice(0, 16) : null,
           tail: typeof value === 'string' ? value.slice(-16) : null };`;

describe('answers through the bridge', () => {
  let app;
  let project;
  let server;
  before(async () => {
    app = await launchApp();
    project = tempProject({ 'app/routes.py': 'x = 1\n', 'README.md': '# r\n' });
    server = await startServer('127.0.0.1', (req, res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{"z":1,"a":2}');
    });
  });
  after(async () => {
    await app?.quit();
    await server?.close();
    project?.remove();
  });

  const describeAnswer = async (command, args) => {
    const r = await app.run(DESCRIBE, command, args);
    assert.ok(r.ok, r.error);
    return r.value;
  };

  it('keeps the key order of every command', async () => {
    const root = project.root;
    const cases = [
      ['read_tree', { root, maxEntries: null }, ['path,name,dir,isFile']],
      ['write_bundle', { root, files: { 'review.md': '#\n' } }, ['written,mode,dir']],
      ['http_request', { method: 'GET', url: `${server.url}/`, headers: {} },
        ['status,body,headers', 'content-type,date,connection,keep-alive,transfer-encoding']],
      ['append_live', { root, line: '{"b":1,"a":2}' }, []],
    ];
    for (const [command, args, orders] of cases) {
      assert.deepEqual((await describeAnswer(command, args)).orders, orders, command);
    }
    assert.deepEqual(await app.invoke('append_live', { root, line: '{}' }), { ok: true, value: null });
    const picked = app.invoke('pick_folder', {});
    await cancelFolderDialog();
    assert.deepEqual(await picked, { ok: true, value: null });
  });

  it('carries text beyond ASCII exactly', async () => {
    // Two-, three- and four-byte UTF-8, the line separators JSON allows raw,
    // and escapes, each compared as the page sees it.
    const text = 'ä € 😀 \u2028\u2029 "q" \\ \t\u0001 ΩΩΩ\n'.repeat(2000);
    writeFileSync(join(project.root, 'utf8.txt'), text);
    const r = await app.run(
      `const got = await window.__HOST__.core.invoke('read_file', args[0]);
       return got === args[1] ? 'same' : 'differs: ' + JSON.stringify(String(got).slice(0, 80));`,
      { root: project.root, relPath: 'utf8.txt' },
      text,
    );
    assert.deepEqual(r, { ok: true, value: 'same' });
  });

  it('carries answers of several megabytes whole', async () => {
    const big = tempProject();
    try {
      // 4 MiB exactly (the largest file the viewer opens), ending in a marker.
      const text = 'a'.repeat(4 * 1024 * 1024 - 8) + 'THE-END\n';
      writeFileSync(join(big.root, 'big.txt'), text);
      const file = await describeAnswer('read_file', { root: big.root, relPath: 'big.txt' });
      assert.equal(file.length, JSON.stringify(text).length);
      assert.equal(file.tail, 'aaaaaaaaTHE-END\n');

      // 4,000 folders of 16 files: 68,000 entries, several MB of JSON.
      for (let d = 0; d < 4000; d++) {
        const dir = join(big.root, 'src', `pkg${String(d).padStart(4, '0')}`);
        mkdirSync(dir, { recursive: true });
        for (let f = 0; f < 16; f++) writeFileSync(join(dir, `module_${f}.py`), '');
      }
      const tree = await describeAnswer('read_tree', { root: big.root, maxEntries: 1_000_000 });
      assert.equal(tree.count, 1 + 1 + 4000 + 64000);
      assert.deepEqual(tree.orders, ['path,name,dir,isFile']);
      assert.ok(tree.length > 5_000_000, `only ${tree.length} characters`);
      // The walk expands the first folder last, so it ends inside pkg0000.
      assert.deepEqual(tree.last, { path: 'src/pkg0000/module_9.py', name: 'module_9.py', dir: 'src/pkg0000', isFile: true });
      console.log(`read_file 4 MiB: ${file.ms.toFixed(0)} ms; read_tree 68,002 entries: ${tree.ms.toFixed(0)} ms`);
    } finally {
      big.remove();
    }
  });
});
