// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { renderCodeView } from '../views/code';
import { mountPane, unmountPanes } from '../views/testing';
import { renderTree } from '../views/tree';
import { answerOf, changed, changesApp, fakeGit } from './testing';
import { renderChanges } from './view';

afterEach(unmountPanes);

const FILES = { 'a.py': 'one\nTWO\nthree\nfour', 'src/b.py': 'b\n', 'src/deep/c.py': 'c\n' };

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('the Changes tab', () => {
  it('lists files by folder with status, counts and viewed marks, and keeps unchanged rows on a refresh', async () => {
    const git = fakeGit(answerOf([changed('a.py'), changed('src/b.py', { status: 'untracked', added: 1, deleted: 0, hunks: [[1, 1, 0, 0]] })]));
    const app = await changesApp(FILES, git);
    const pane = mountPane(renderChanges, app);
    const rows = () => [...pane.querySelectorAll('.changes-dir, .changes-file')].map((r) => r.textContent);
    expect(pane.querySelector('.changes-summary')?.textContent).toBe('2 files changed, +2 −1 since HEAD');
    expect(pane.querySelector('.changes-viewed')?.textContent).toBe('0 of 2 viewed');
    expect(rows()).toEqual(['(top level)', 'Ma.py+1 −1Viewed', 'src', 'Ub.py+1 −0Viewed']);

    const kept = pane.querySelector('[data-path="src/b.py"]');
    (pane.querySelector('[data-path="a.py"] .changes-mark input') as HTMLElement).click();
    expect(pane.querySelector('.changes-viewed')?.textContent).toBe('1 of 2 viewed');
    git.answer = answerOf([changed('a.py', { id: 'again' }), changed('src/b.py', { status: 'untracked', added: 1, deleted: 0, hunks: [[1, 1, 0, 0]] })]);
    await app.changes.refresh();
    expect(pane.querySelector('[data-path="src/b.py"]')).toBe(kept);
    expect(pane.querySelector('[data-path="a.py"]')?.className).toBe('changes-file changed');
    expect(pane.querySelector('[data-path="a.py"] .changes-mark')?.textContent).toBe('changed since viewed');
  });

  it('marks changed files and the folders above them in the file tree', async () => {
    const app = await changesApp(FILES, fakeGit(answerOf([changed('src/deep/c.py', { status: 'added' })])));
    app.toggleDir('src');
    const tree = mountPane(renderTree, app);
    const marks = [...tree.querySelectorAll('.tree-row')].map((r) => [r.querySelector('.nm')?.textContent, r.querySelector('.chg')?.textContent ?? '']);
    expect(marks).toEqual([
      ['src', '•'],
      ['deep', '•'],
      ['b.py', ''],
      ['a.py', ''],
    ]);
  });
});

describe('the code view of a changed file', () => {
  it('marks changed lines in the gutter and shows the base lines inline, not selectable', async () => {
    // The base: one / two / gone / three / four.
    const git = fakeGit(answerOf([changed('a.py', { hunks: [[2, 1, 2, 1], [2, 0, 3, 1]], added: 1, deleted: 2 })]), {
      'a.py': 'one\ntwo\ngone\nthree\nfour',
    });
    const app = await changesApp(FILES, git);
    await app.openFile('a.py');
    const center = mountPane(renderCodeView, app);
    const classes = () => [...center.querySelectorAll('.cl')].map((r) => r.className.replace(/^cl ?/, '') || '-');
    expect(classes().slice(0, 3)).toEqual(['cursor', 'chg-mod chg-del', '-']);
    expect(center.querySelector('.change-bar .st')?.textContent).toBe('M');

    app.changes.toggleOld();
    await tick();
    await tick();
    const texts = [...center.querySelectorAll('.cl')].map((r) => `${r.querySelector('.ln')?.textContent}:${r.querySelector('.src')?.textContent}`);
    expect(texts).toEqual([
      '1:one',
      ':two',
      '2:TWO',
      ':gone',
      '3:three',
      '4:four',
    ]);
    // A base line takes no click; a line of the file still does.
    (center.querySelectorAll('.cl.old-line .src')[0] as HTMLElement).click();
    expect(app.selection.value).toBeNull();
    (center.querySelectorAll('.cl')[2].querySelector('.src') as HTMLElement).click();
    expect(app.selection.value).toEqual({ start: 2, end: 2 });
  });

  it('shows a deleted file read-only under a banner, and a renamed one by its old name', async () => {
    const git = fakeGit(
      answerOf([
        changed('gone.py', { status: 'deleted', hunks: [[0, 0, 1, 1]], id: null }),
        changed('src/b.py', { status: 'renamed', oldPath: 'old/b.py' }),
      ]),
      { 'gone.py': 'was here' },
    );
    const app = await changesApp(FILES, git);
    const center = mountPane(renderCodeView, app);
    await app.changes.open('gone.py');
    expect(center.querySelector('.deleted-banner')?.textContent).toBe('Deleted since HEAD');
    (center.querySelector('.cl .src') as HTMLElement).click();
    expect(app.selection.value).toBeNull();
    await app.changes.open('src/b.py');
    expect(center.querySelector('.change-bar .renamed')?.textContent).toBe('renamed from old/b.py');
  });
});
