import { describe, expect, it } from 'vitest';
import { createReview } from '../review';
import { createApp } from '../state';
import { folderBridge } from '../views/testing';
import { answerOf, changed, changesApp, fakeGit } from './testing';

const FILES = { 'a.py': 'one\nTWO\nthree\n', 'src/b.py': 'b\n', 'src/c.py': 'c\n' };

describe('the changes module', () => {
  it('has nothing to show without git (the browser) and no folder', async () => {
    const app = createApp({ bridge: folderBridge(FILES), review: createReview() });
    await app.openFolder();
    await app.changes.refresh();
    expect(app.changes.available.value).toBe(false);
  });

  it('keeps the answer object when a refresh finds nothing new', async () => {
    const git = fakeGit(answerOf([changed('a.py')]));
    const app = await changesApp(FILES, git);
    const first = app.changes.answer.value;
    await app.changes.refresh();
    expect(app.changes.answer.value).toBe(first);
    git.answer = answerOf([changed('a.py'), changed('src/b.py')]);
    await app.changes.refresh();
    expect(app.changes.answer.value?.files.map((f) => f.path)).toEqual(['a.py', 'src/b.py']);
  });

  it('marks viewed by the change, and a later edit turns the mark into "changed since viewed"', async () => {
    const git = fakeGit(answerOf([changed('a.py'), changed('src/b.py')]));
    const app = await changesApp(FILES, git);
    await app.openFile('a.py');
    app.changes.toggleViewed();
    let info = app.changes.exportInfo();
    expect(info?.files.map((f) => [f.path, f.viewed, f.changedSinceViewed])).toEqual([
      ['a.py', true, false],
      ['src/b.py', false, false],
    ]);
    // Same hunks, new content.
    git.answer = answerOf([changed('a.py', { id: 'edited' }), changed('src/b.py')]);
    await app.changes.refresh();
    info = app.changes.exportInfo();
    expect(info?.files[0]).toMatchObject({ viewed: false, changedSinceViewed: true });
    app.changes.toggleViewed('a.py');
    expect(app.changes.exportInfo()?.files[0]).toMatchObject({ viewed: true });
    app.changes.toggleViewed('a.py');
    expect(app.changes.viewed.value).toEqual({});
  });

  it('steps through the changed files in the order the tab lists them', async () => {
    const git = fakeGit(answerOf([changed('src/c.py'), changed('src/b.py'), changed('a.py')]));
    const app = await changesApp(FILES, git);
    const seen = [];
    for (let i = 0; i < 4; i++) seen.push(await app.changes.step(1));
    expect(seen).toEqual(['a.py', 'src/b.py', 'src/c.py', 'a.py']);
    expect(await app.changes.step(-1)).toBe('src/c.py');
    expect(app.currentPath.value).toBe('src/c.py');
  });

  it('opens a deleted file as its text at the base', async () => {
    const git = fakeGit(answerOf([changed('gone.py', { status: 'deleted', hunks: [[0, 0, 1, 2]], id: null })]), {
      'gone.py': 'old 1\nold 2',
    });
    const app = await changesApp(FILES, git);
    await app.changes.open('gone.py');
    expect(app.currentPath.value).toBe('gone.py');
    expect(app.currentLines.value).toEqual(['old 1', 'old 2']);
  });

  it('exports the base and marks comments that touch changed lines', async () => {
    const written: Record<string, string>[] = [];
    const bridge = { ...folderBridge(FILES), writeBundle: async (_r: unknown, files: Record<string, string>) => (written.push(files), { written: 2, mode: 'file' }) };
    const app = createApp({ bridge, review: createReview(), git: fakeGit(answerOf([changed('a.py')])) });
    await app.openFolder();
    await app.changes.refresh();
    await app.openFile('a.py');
    app.selection.value = { start: 2, end: 2 };
    app.addCommentForSelection({ body: 'on the change' });
    app.selection.value = { start: 3, end: 3 };
    app.addCommentForSelection({ body: 'beside it' });
    await app.exportBundle();
    const json = JSON.parse(written[0]['.glimra/review/review.json']) as {
      comments: { changed: boolean }[];
      changes: unknown;
    };
    expect(json.comments.map((c) => c.changed)).toEqual([true, false]);
    expect(json.changes).toEqual({ base: 'HEAD', commit: 'c0ffee'.padEnd(40, '0'), files: [{ path: 'a.py', status: 'modified', viewed: false }] });
    expect(written[0]['review.md']).toContain('## Changes since HEAD (c0ffee0)\n\n- [ ] `a.py` — modified\n');
  });
});
