// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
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
    const rows = () => [...pane.querySelectorAll('.changes-dir .nm, .changes-file')].map((r) => r.textContent);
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
    expect(pane.querySelector('[data-path="a.py"]')?.getAttribute('aria-label')).toBe('a.py, modified, +1 −1, changed since viewed');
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

describe('the Changes list as a tree for the keyboard and assistive technology', () => {
  const TREE_FILES = { ...FILES, 'src/c.py': 'c\n', 'z/d.py': 'd\n' };
  let pane: HTMLElement;
  let app: Awaited<ReturnType<typeof changesApp>>;
  beforeEach(async () => {
    document.body.insertAdjacentHTML('beforeend', '<div id="announce"></div>');
    app = await changesApp(TREE_FILES, fakeGit(answerOf(['z/d.py', 'src/c.py', 'a.py', 'src/b.py'].map((p) => changed(p)))));
    pane = mountPane(renderChanges, app);
  });
  afterEach(() => document.getElementById('announce')?.remove());

  /** A file's row by its path, a group's as "src/" ("(top level)/" at the top). */
  const name = (row: Element | null) =>
    row instanceof HTMLElement ? (row.dataset.path ?? `${row.querySelector('.nm')?.textContent}/`) : String(row);
  const item = (n: string) => [...pane.querySelectorAll<HTMLElement>('[role="treeitem"]')].find((r) => name(r) === n);
  const press = (key: string) =>
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const stops = () => [...pane.querySelectorAll('[tabindex="0"]')].map(name);

  it('is a tree of groups and files with one Tab stop, the open file selected', async () => {
    const tree = pane.querySelector('[role="tree"]')!;
    expect(tree.getAttribute('aria-label')).toBe('Changed files');
    const attrs = [...tree.querySelectorAll('[role="treeitem"]')].map((r) =>
      [name(r), r.getAttribute('aria-level'), r.getAttribute('aria-expanded') ?? '-', `${r.getAttribute('aria-posinset')}/${r.getAttribute('aria-setsize')}`].join(' '),
    );
    expect(attrs).toEqual([
      '(top level)/ 1 true 1/3',
      'a.py 2 - 1/1',
      'src/ 1 true 2/3',
      'src/b.py 2 - 1/2',
      'src/c.py 2 - 2/2',
      'z/ 1 true 3/3',
      'z/d.py 2 - 1/1',
    ]);
    expect(stops()).toEqual(['(top level)/']);
    await app.changes.open('src/c.py');
    expect(stops()).toEqual(['src/c.py']);
    expect([...tree.querySelectorAll('[aria-selected="true"]')].map(name)).toEqual(['src/c.py']);
  });

  // From the focused row, the keys pressed, then the focused row and what else is expected.
  const cases: [string, string[], string, ((a: typeof app) => void)?][] = [
    ['a.py', ['ArrowDown'], 'src/'],
    ['a.py', ['ArrowUp'], '(top level)/'],
    ['(top level)/', ['ArrowUp'], '(top level)/'],
    ['a.py', ['End'], 'z/d.py'],
    ['z/d.py', ['Home'], '(top level)/'],
    ['z/d.py', ['ArrowDown'], 'z/d.py'],
    ['src/c.py', ['ArrowLeft'], 'src/'],
    ['src/c.py', ['ArrowRight'], 'src/c.py'],
    ['src/', ['ArrowRight'], 'src/b.py'],
    ['src/', ['ArrowLeft'], 'src/', () => {
      expect(item('src/')?.getAttribute('aria-expanded')).toBe('false');
      expect(item('src/b.py')).toBeUndefined();
    }],
    ['src/', ['ArrowLeft', 'ArrowDown'], 'z/'],
    ['src/', ['ArrowLeft', 'ArrowRight', 'ArrowRight'], 'src/b.py'],
    ['src/', ['Enter', 'Enter'], 'src/', () => expect(item('src/b.py')).toBeDefined()],
    ['src/', [' '], 'src/', () => expect(item('src/')?.getAttribute('aria-expanded')).toBe('false')],
    ['src/b.py', ['Enter'], 'src/b.py', (a) => expect(a.currentPath.value).toBe('src/b.py')],
    ['z/d.py', [' '], 'z/d.py', (a) => expect(a.currentPath.value).toBe('z/d.py')],
    ['src/c.py', ['v'], 'src/c.py', (a) => {
      expect(a.changes.viewed.value).toHaveProperty('src/c.py');
      expect(pane.querySelector('.changes-viewed')?.textContent).toBe('1 of 4 viewed');
      expect(document.getElementById('announce')?.textContent).toBe('c.py viewed, 1 of 4 viewed');
    }],
  ];
  it.each(cases)('from %s, %j moves to %s', async (from, keys, to, check) => {
    item(from)!.focus();
    for (const key of keys) press(key);
    await tick();
    expect(name(document.activeElement)).toBe(to);
    expect(stops()).toEqual([to]);
    check?.(app);
  });
});

describe('a Changes list of 500 files', () => {
  let scrolled = 0;
  it('builds the rows near the viewport only, and keeps the focused row while it scrolls away', async () => {
    const paths = Array.from({ length: 500 }, (_, i) => `d${String(i % 5)}/f${String(i).padStart(3, '0')}.py`);
    const app = await changesApp(Object.fromEntries(paths.map((p) => [p, 'x\n'])), fakeGit(answerOf(paths.map((p) => changed(p)))));
    // jsdom lays nothing out: a pane 220 px high whose content moves up as it scrolls.
    const target = document.createElement('div');
    Object.defineProperty(target, 'clientHeight', { configurable: true, get: () => 220 });
    Object.defineProperty(target, 'scrollTop', { configurable: true, get: () => scrolled, set: (v: number) => (scrolled = v) });
    target.getBoundingClientRect = () => ({ top: scrolled }) as DOMRect;
    const pane = mountPane((t, a) => {
      if (t.firstChild === null) t.append(target);
      renderChanges(target, a);
    }, app);
    const rows = () => [...pane.querySelectorAll<HTMLElement>('[role="treeitem"]')];
    expect(rows().length).toBeLessThan(60);
    const first = pane.querySelector<HTMLElement>('[data-path="d0/f000.py"]')!;
    first.focus();
    first.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true, cancelable: true }));
    expect((document.activeElement as HTMLElement).dataset.path).toBe('d4/f499.py');
    expect(rows().length).toBeLessThan(60);
    // Scrolled back to the top, away from the focused last row: it stays, in order after the rest.
    scrolled = 0;
    target.dispatchEvent(new Event('scroll'));
    expect(rows().at(-1)?.dataset.path).toBe('d4/f499.py');
    expect(document.activeElement).toBe(rows().at(-1));
    expect(rows()[1].dataset.path).toBe('d0/f000.py');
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
