// The project-file commands, called from the page through the real bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { cancelFolderDialog, chooseFolder, launchApp, tempProject } from '../harness.mjs';

describe('project file commands', () => {
  let app;
  let project;
  before(async () => {
    app = await launchApp();
    project = tempProject({
      'app/routes.py': 'from glimra import route\n',
      'pyproject.toml': '[project]\nname = "shop"\n',
      'node_modules/x/index.js': 'ignored',
      '.env': 'SECRET=1\n',
    });
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  it('lists, reads, writes a plan, the bundle and two live lines', async () => {
    const root = project.root;
    const tree = await app.invoke('read_tree', { root, maxEntries: null });
    assert.ok(tree.ok, tree.error);
    assert.deepEqual(tree.value, [
      { path: '.env', name: '.env', dir: '', isFile: true },
      { path: 'app', name: 'app', dir: '', isFile: false },
      { path: 'pyproject.toml', name: 'pyproject.toml', dir: '', isFile: true },
      { path: 'app/routes.py', name: 'routes.py', dir: 'app', isFile: true },
    ]);

    const text = await app.invoke('read_file', { root, relPath: 'app/routes.py' });
    assert.deepEqual(text, { ok: true, value: 'from glimra import route\n' });

    const plan = await app.invoke('write_file', { root, relPath: 'plans/first.md', contents: '# Plan\n' });
    assert.deepEqual(plan, { ok: true, value: null });
    assert.equal(readFileSync(join(root, 'plans/first.md'), 'utf8'), '# Plan\n');

    const bundle = await app.invoke('write_bundle', {
      root,
      files: { 'review.md': '# Review\n', '.glimra/review/review.json': '{}\n' },
    });
    assert.deepEqual(bundle.value, { written: 2, mode: 'file', dir: `${root}/.glimra-review` });
    assert.equal(readFileSync(join(root, 'review.md'), 'utf8'), '# Review\n');

    for (const line of ['{"n":1}', '{"n":2}']) {
      assert.deepEqual(await app.invoke('append_live', { root, line }), { ok: true, value: null });
    }
    assert.equal(readFileSync(join(root, '.glimra/review/live.jsonl'), 'utf8'), '{"n":1}\n{"n":2}\n');
  });

  it('refuses what it must with readable strings', async () => {
    const root = project.root;
    const cases = [
      ['read_file', { root, relPath: '../etc/passwd' }, 'unsafe path component in ../etc/passwd'],
      ['write_file', { root, relPath: 'run.sh', contents: 'x' }, 'only .md (plan) files may be written'],
      ['write_file', { root: '', relPath: 'a.md', contents: 'x' }, 'no project root open'],
      ['read_tree', { root: join(root, 'missing') }, `${join(root, 'missing')} is not a directory`],
      ['read_tree', { root, maxEntries: -3 }, 'command read_tree: argument maxEntries must be a non-negative integer or null'],
      ['write_file', { root, relPath: 'a.md' }, 'command write_file is missing the argument contents'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await app.invoke(command, args), { ok: false, error, type: 'string' }, command);
    }
    assert.equal(existsSync(join(root, 'a.md')), false);
  });

  it('shows the native folder dialog: cancel answers null, a typed path answers it', async () => {
    const cancelled = app.invoke('pick_folder', {});
    await cancelFolderDialog();
    assert.deepEqual(await cancelled, { ok: true, value: null });

    const picked = app.invoke('pick_folder', {});
    await chooseFolder(join(project.root, 'app'));
    const r = await picked;
    assert.deepEqual(r, { ok: true, value: join(project.root, 'app') });
  });
});
