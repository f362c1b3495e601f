// The folder watch and the host → page event channel in the real window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempProject, waitFor } from '../harness.mjs';

describe('folder watch', () => {
  let app;
  let project;
  before(async () => {
    app = await launchApp();
    project = tempProject({ 'a.txt': 'one\n', 'node_modules/x/index.js': '', 'src/b.py': '' });
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  const seen = async () => (await app.run('return window.__seen;')).value;

  it('sends the changed paths of the opened folder to the page, once each', async () => {
    const started = await app.run(`
      window.__seen = [];
      window.__HOST__.events.subscribe((type, payload) => window.__seen.push({ type, payload }));
      return window.__HOST__.core.invoke('watch_folder', { root: args[0] });`, project.root);
    assert.deepEqual(started, { ok: true, value: { folders: 2, complete: true } });

    appendFileSync(join(project.root, 'a.txt'), 'two\n');
    appendFileSync(join(project.root, 'a.txt'), 'three\n');
    appendFileSync(join(project.root, 'node_modules/x/index.js'), 'ignored');
    mkdirSync(join(project.root, 'src/new'));
    writeFileSync(join(project.root, 'src/new/c.py'), 'c');
    await waitFor(async () => {
      const paths = (await seen()).flatMap((e) => e.payload.paths);
      return ['a.txt', 'src/new', 'src/new/c.py'].every((p) => paths.includes(p));
    }, 'the changes to reach the page', 5000);

    const events = await seen();
    for (const { type, payload } of events) {
      assert.equal(type, 'files-changed');
      assert.equal(payload.root, project.root);
      assert.equal(new Set(payload.paths).size, payload.paths.length);
      assert.ok(!payload.paths.some((p) => p.startsWith('node_modules/')), payload.paths.join());
    }
  });
});
