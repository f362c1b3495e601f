// The window, the embedded page, its security policy and the bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { findWindow, launchApp, startServer, tempProject } from '../harness.mjs';

/** The pids under `root` whose command name is `comm`. */
function descendantsNamed(root, comm) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const under = (pid) => pid === root || (parent.has(pid) && pid > 1 && under(parent.get(pid)));
  return [...parent.keys()].filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === comm && under(parent.get(pid));
    } catch {
      return false;
    }
  });
}

describe('app shell', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
  });

  it('opens one 1360×860 window titled "Glimra Code Viewer" with a 900×560 minimum', async () => {
    const id = findWindow('Glimra Code Viewer');
    assert.ok(id, 'window found by its title');
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    assert.match(info, /Width: 1360\b/);
    assert.match(info, /Height: 860\b/);
    const hints = execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
    assert.match(hints, /minimum size: 900 by 560/);

    await app.driver.manage().window().setRect({ width: 500, height: 300 });
    const rect = await app.driver.manage().window().getRect();
    assert.ok(rect.width >= 900 && rect.height >= 560, `shrunk to ${rect.width}×${rect.height}`);
    await app.driver.manage().window().setRect({ width: 1360, height: 860 });
    await app.screenshot('shell');
  });

  it('paints the page on the CPU: its web process has no GPU painting of its own', async () => {
    const [web] = descendantsNamed(app.driverPid, 'WebKitWebProces');
    assert.ok(web, 'web process found');
    const env = readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
    assert.ok(env.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), 'the web process paints on the CPU');
    const threads = readdirSync(`/proc/${web}/task`).map((t) =>
      readFileSync(`/proc/${web}/task/${t}/comm`, 'utf8').trim(),
    );
    assert.ok(!threads.includes('SkiaGPUWorker'), threads.join(', '));
  });

  it('defines __HOST__ before the page script runs', async () => {
    const mode = await app.driver.executeScript('return document.documentElement.dataset.host');
    assert.equal(mode, 'desktop');
    const title = await app.driver.getTitle();
    assert.equal(title, 'Glimra Code Viewer');
  });

  it('answers the document for the root, index.html and unknown paths, and CSS as CSS', async () => {
    const r = await app.run(`
      const out = {};
      for (const p of ['/', '/index.html', '/review/some/route', '/assets/index-Cxk3UZYM.css']) {
        const res = await fetch(p);
        out[p] = { type: res.headers.get('content-type'), text: (await res.text()).slice(0, 40) };
      }
      return out;`);
    assert.ok(r.ok, r.error);
    for (const p of ['/', '/index.html', '/review/some/route']) {
      assert.equal(r.value[p].type, 'text/html', p);
      assert.match(r.value[p].text, /^<!DOCTYPE html>/, p);
    }
    assert.equal(r.value['/assets/index-Cxk3UZYM.css'].type, 'text/css');
    const sheetApplied = await app.driver.executeScript(
      'return getComputedStyle(document.body).backgroundColor');
    assert.equal(sheetApplied, 'rgb(15, 17, 21)');
  });

  it('rejects an unknown command with a plain string', async () => {
    const r = await app.invoke('format_disk', {});
    assert.deepEqual(r, { ok: false, error: 'unknown command format_disk', type: 'string' });
    const bad = await app.invoke('read_tree', { root: 42 });
    assert.equal(bad.error, 'command read_tree: argument root must be a string');
  });

  it('lets the page reach 127.0.0.1 but not other origins', async () => {
    const allowed = await startServer('127.0.0.1');
    const refused = await startServer('127.0.0.2');
    try {
      const r = await app.run(
        `const out = {};
         for (const url of arguments[0]) {
           try { await fetch(url, { mode: 'no-cors' }); out[url] = 'sent'; }
           catch (e) { out[url] = 'refused'; }
         }
         return out;`,
        [allowed.url + '/ok', refused.url + '/no'],
      );
      assert.ok(r.ok, r.error);
      assert.equal(r.value[allowed.url + '/ok'], 'sent');
      assert.equal(r.value[refused.url + '/no'], 'refused');
      assert.equal(allowed.requests.length, 1);
      assert.equal(refused.requests.length, 0);
    } finally {
      await allowed.close();
      await refused.close();
    }
  });

  it('lets no frame of another origin reach the host', async () => {
    // Each frame asks the host to write a plan; a frame that loaded and got
    // through would leave the file behind.
    const { root, remove } = tempProject({ 'a.txt': 'a' });
    const attempt = (name) =>
      `<script>window.webkit.messageHandlers.glimra.postMessage({ command: 'write_file', args: JSON.stringify({ root: ${JSON.stringify(root)}, relPath: '${name}.md', contents: 'x' }) }).then(() => { parent.postMessage('${name} sent', '*'); }, (e) => { parent.postMessage('${name} refused: ' + e, '*'); });</script>`;
    const other = await startServer('127.0.0.1', (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(attempt('served'));
    });
    try {
      const r = await app.run(
        `const [src, data, srcdoc] = arguments;
         const seen = [];
         addEventListener('message', (e) => seen.push(String(e.data)));
         addEventListener('securitypolicyviolation', (e) => seen.push('csp ' + e.violatedDirective));
         addEventListener('glimra-navigation-refused', () => seen.push('navigation refused'));
         const frames = [
           Object.assign(document.createElement('iframe'), { src }),
           Object.assign(document.createElement('iframe'), { src: data }),
           Object.assign(document.createElement('iframe'), { srcdoc }),
         ];
         const sandboxed = Object.assign(document.createElement('iframe'), { srcdoc });
         sandboxed.setAttribute('sandbox', 'allow-scripts');
         frames.push(sandboxed);
         const loaded = frames.map((f) => new Promise((r) => f.addEventListener('load', r, { once: true })));
         for (const f of frames) document.body.append(f);
         // The policy stops the served and data: frames (each still fires
         // load); the host refuses the srcdoc navigations, which never commit.
         await Promise.all(loaded.slice(0, 2));
         while (seen.filter((s) => s === 'navigation refused').length < 2) await new Promise((r) => setTimeout(r, 20));
         // A message that got through is answered within milliseconds.
         await new Promise((r) => setTimeout(r, 1000));
         seen.push('srcdoc frame: ' + frames[2].contentDocument?.body?.childNodes.length + ' nodes');
         for (const f of frames) f.remove();
         return seen.sort();`,
        other.url + '/',
        'data:text/html,' + encodeURIComponent(attempt('data')),
        attempt('srcdoc'),
      );
      assert.ok(r.ok, r.error);
      assert.deepEqual(r.value, [
        'csp frame-src',
        'csp frame-src',
        'navigation refused',
        'navigation refused',
        'srcdoc frame: 0 nodes',
      ]);
      assert.equal(other.requests.length, 0);
      for (const name of ['served', 'data', 'srcdoc']) assert.equal(existsSync(join(root, name + '.md')), false, name);
      // The same request from the page itself is written, so the check can fail.
      assert.ok((await app.invoke('write_file', { root, relPath: 'page.md', contents: 'x' })).ok);
      assert.equal(existsSync(join(root, 'page.md')), true);
    } finally {
      await other.close();
      remove();
    }
  });

  it('stays on its own origin when the page tries to navigate away', async () => {
    const other = await startServer('127.0.0.1');
    try {
      // Under automation the host announces each refusal to the page; an
      // accepted navigation would unload the page and fail the script instead.
      const r = await app.run(
        `const refused = new Promise((resolve) => addEventListener('glimra-navigation-refused', resolve, { once: true }));
         location.href = arguments[0];
         await refused;
         return { opened: window.open(arguments[0]) === null, href: location.href };`,
        other.url + '/',
      );
      assert.ok(r.ok, r.error);
      assert.deepEqual(r.value, { opened: true, href: 'glimra://app/index.html' });
      assert.equal(await app.driver.getCurrentUrl(), 'glimra://app/index.html');
      assert.equal(other.requests.length, 0);
      assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    } finally {
      await other.close();
    }
  });
});
