// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { effect, type Disposer } from '../../runtime/signals';
import { createReview } from '../review';
import type { Signal } from '../../runtime/signals';
import { LISTED_ONLY } from '../listing/cut';
import { createApp, type AppBridge, type AppModule } from '../state';
import { workbenchFor } from '../workbench';
import type { TreeEntry } from '../types';
import { FILTER_LIMIT, fileIcon, filterMatches, renderTree } from './tree';

function entry(path: string, isFile = true): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
}

const refuse = () => Promise.reject('not in this test');
const bridge: AppBridge = {
  pickFolder: refuse,
  readTree: refuse,
  readFile: refuse,
  writeFile: refuse,
  writeBundle: refuse,
  appendLive: refuse,
  httpRequest: refuse,
};

let app: AppModule;
let target: HTMLElement;
let stop: Disposer | undefined;

beforeEach(() => {
  stop = undefined;
  app = createApp({ bridge, review: createReview() });
  target = document.createElement('div');
});
afterEach(() => stop?.());

/** Renders under an effect, as the frame does, so signal changes re-render. */
function mount(): void {
  stop = effect(() => renderTree(target, app));
}

const rows = () => [...target.querySelectorAll<HTMLElement>('.tree-row')];
const names = () => rows().map((r) => r.querySelector('.nm')?.textContent);
const row = (title: string) => rows().find((r) => r.title === title);
const padding = (title: string) => row(title)?.style.paddingLeft;
const chips = () => [...target.querySelectorAll<HTMLButtonElement>('.layout-chips .chip')];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('empty states', () => {
  it('shows "No project open." before a folder and for an empty listing', () => {
    mount();
    expect(target.innerHTML).toBe('<div class="empty">No project open.</div>');
    app.rootRef.value = { root: '/p', label: 'p' };
    app.tree.value = [];
    expect(target.innerHTML).toBe('<div class="empty">No project open.</div>');
  });

  it.each([
    ['a filter matching only directory paths', [entry('lib', false), entry('lib/util', false), entry('main.py')], 'util'],
    ['a filter matching nothing', [entry('main.py')], 'zzz'],
  ])('shows "No files match." for %s', (_, tree, filter) => {
    app.tree.value = tree;
    app.treeFilter.value = filter;
    renderTree(target, app);
    expect(target.innerHTML).toBe('<div class="empty">No files match.</div>');
  });
});

describe('the tree', () => {
  beforeEach(() => {
    app.loadDemo();
    mount();
  });

  it('lists directories first, then files, each sorted by locale, all collapsed', () => {
    expect(names()).toEqual(['migrations', 'plan', 'src', 'app.py', 'CLAUDE.md', 'pyproject.toml']);
    const src = row('src')!;
    expect(src.className).toBe('tree-row dir');
    expect([...src.children].map((s) => [s.className, s.textContent])).toEqual([
      ['twist', '▸'],
      ['ic', '📁'],
      ['nm', 'src'],
    ]);
    const app_py = row('app.py')!;
    expect(app_py.className).toBe('tree-row file');
    expect([...app_py.children].map((s) => [s.className, s.textContent])).toEqual([
      ['twist', ''],
      ['ic', '🐍'],
      ['nm', 'app.py'],
    ]);
    expect([padding('src'), padding('app.py')]).toEqual(['8px', '22px']);
    // A row is read as its name: the glyphs are for sight only.
    for (const r of [src, app_py]) {
      expect([...r.children].map((s) => s.getAttribute('aria-hidden'))).toEqual(['true', 'true', null]);
    }
  });

  it('nests expanded directories under their parent, before the next sibling', () => {
    row('src')!.click();
    expect(row('src')!.querySelector('.twist')!.textContent).toBe('▾');
    row('src/routes')!.click();
    expect(names()).toEqual([
      'migrations',
      'plan',
      'src',
      'orm',
      'routes',
      'auth.py',
      'users.py',
      'templates',
      'app.py',
      'CLAUDE.md',
      'pyproject.toml',
    ]);
    expect([padding('src/orm'), padding('src/routes'), padding('src/routes/users.py')]).toEqual([
      '22px',
      '22px',
      '50px',
    ]);
  });

  it('keeps a sub-directory expanded across collapsing and re-expanding its parent', () => {
    app.toggleDir('src');
    app.toggleDir('src/routes');
    row('src')!.click();
    expect(row('src/routes')).toBeUndefined();
    expect(row('src/routes/users.py')).toBeUndefined();
    row('src')!.click();
    expect(row('src/routes/users.py')).toBeDefined();
  });

  it('shows a directory whose own entry is missing, and an empty directory without contents', () => {
    app.tree.value = [entry('lib/deep/x.ts'), entry('empty', false)];
    app.expanded.value = new Set(['lib', 'lib/deep', 'empty']);
    expect(rows().map((r) => r.title)).toEqual(['empty', 'lib', 'lib/deep', 'lib/deep/x.ts']);
    expect([padding('lib/deep'), padding('lib/deep/x.ts')]).toEqual(['22px', '50px']);
  });

  it('ends a folder whose own entries filled a listing with a row that lists the rest', () => {
    const rest = app.restDirs as Signal<ReadonlySet<string>>;
    const asked: string[] = [];
    stop?.();
    target = document.createElement('div');
    const spied: AppModule = Object.create(app, { listRest: { value: async (folder: string) => void asked.push(folder) } });
    stop = effect(() => renderTree(target, spied));
    app.toggleDir('src');
    rest.value = new Set(['', 'src']);
    const more = [...target.querySelectorAll<HTMLElement>('.tree-row.more')];
    expect(more.map((r) => [r.textContent, r.style.paddingLeft])).toEqual([
      ['Show the rest…', '36px'],
      ['Show the rest…', '22px'],
    ]);
    // After the folder's files, before what follows the folder; the top level's last.
    expect(rows().at(-1)).toBe(more[1]);
    expect(rows()[rows().indexOf(more[0]) + 1]?.title).toBe('app.py');
    more[1].click();
    more[0].click();
    expect(asked).toEqual(['', 'src']);
    rest.value = new Set();
    expect(target.querySelector('.tree-row.more')).toBeNull();
  });

  it('opens a clicked file', async () => {
    app.toggleDir('src');
    app.toggleDir('src/orm');
    row('src/orm/user.py')!.click();
    await settle();
    expect(app.currentPath.value).toBe('src/orm/user.py');
    expect(row('src/orm/user.py')!.classList.contains('active')).toBe(true);
  });

  it('marks the open file only where its row is visible', () => {
    app.currentPath.value = 'src/routes/users.py';
    expect(target.querySelector('.active')).toBeNull();
    app.toggleDir('src');
    app.toggleDir('src/routes');
    expect([...target.querySelectorAll('.active')].map((r) => (r as HTMLElement).title)).toEqual([
      'src/routes/users.py',
    ]);
    app.toggleDir('src');
    app.treeFilter.value = 'users';
    expect([...target.querySelectorAll('.active')].map((r) => (r as HTMLElement).title)).toEqual([
      'src/routes/users.py',
    ]);
  });
});

describe('layout chips', () => {
  beforeEach(() => {
    app.loadDemo();
    mount();
  });

  it('offers one chip per layout root, in order, with the path as tooltip', () => {
    expect(chips().map((c) => [c.textContent, c.title])).toEqual([
      ['routes', 'src/routes'],
      ['orm', 'src/orm'],
      ['templates', 'src/templates'],
      ['migrations', 'migrations'],
    ]);
    expect(target.firstElementChild!.className).toBe('layout-chips');
  });

  it('marks a layout-root directory even while it is collapsed', () => {
    expect(row('migrations')!.className).toBe('tree-row dir layout');
    expect(row('plan')!.className).toBe('tree-row dir');
  });

  it('opens the tree down to the folder and never collapses', () => {
    chips()[0].click();
    expect([...app.expanded.value]).toEqual(['src', 'src/routes']);
    expect(row('src/routes/users.py')).toBeDefined();
    expect(row('src/routes')!.className).toBe('tree-row dir layout');
    chips()[0].click();
    expect([...app.expanded.value]).toEqual(['src', 'src/routes']);
    expect(app.currentPath.value).toBeNull();
  });

  it('hide while the filter holds text and come back when it is cleared', () => {
    app.treeFilter.value = 'py';
    expect(chips()).toEqual([]);
    app.treeFilter.value = '   ';
    expect(chips()).toHaveLength(4);
    expect(row('src')).toBeDefined();
  });

  it('are absent without a project or layout roots', () => {
    app.review.project.value = null;
    expect(target.querySelector('.layout-chips')).toBeNull();
    expect(row('src')).toBeDefined();
  });
});

describe('the filter list', () => {
  beforeEach(() => {
    app.loadDemo();
    mount();
  });

  it('matches the whole path ignoring case, lists files only, with dir labels', () => {
    app.toggleDir('src');
    app.treeFilter.value = '  ROUTES ';
    expect(rows().map((r) => r.title)).toEqual(['src/routes/auth.py', 'src/routes/users.py']);
    const users = row('src/routes/users.py')!;
    expect([...users.children].map((s) => [s.className, s.textContent])).toEqual([
      ['twist', ''],
      ['ic', '🐍'],
      ['nm', 'users.py'],
      ['dir', 'src/routes'],
    ]);
    expect(users.style.paddingLeft).toBe('50px');
  });

  it('orders by code units and gives root-level files no dir label', () => {
    app.tree.value = [entry('a.py'), entry('Z.py'), entry('lib/b.py')];
    expect(names()).toEqual(['lib', 'a.py', 'Z.py']);
    app.treeFilter.value = 'py';
    expect(rows().map((r) => r.title)).toEqual(['Z.py', 'a.py', 'lib/b.py']);
    expect(row('Z.py')!.querySelector('.dir')).toBeNull();
    expect(row('a.py')!.style.paddingLeft).toBe('22px');
    expect(row('lib/b.py')!.querySelector('.dir')!.textContent).toBe('lib');
  });

  it(`shows exactly the first ${FILTER_LIMIT} matches in path order, building the first screen`, () => {
    const many = Array.from({ length: FILTER_LIMIT + 100 }, (_, i) => entry(`f${String(i).padStart(4, '0')}.py`));
    const matches = filterMatches([...many].reverse(), '.py');
    expect(matches).toHaveLength(FILTER_LIMIT);
    expect([matches[0].path, matches[FILTER_LIMIT - 1].path]).toEqual(['f0000.py', 'f1999.py']);
    stop?.();
    app.tree.value = [...many].reverse();
    app.treeFilter.value = '.py';
    renderTree(target, app);
    const titles = rows().map((r) => r.title);
    expect(titles.length).toBeLessThan(200);
    expect(titles.slice(0, 3)).toEqual(['f0000.py', 'f0001.py', 'f0002.py']);
    // The gaps hold the place of the rows not built, so the list scrolls as a whole one would.
    const gapRows = [...target.querySelectorAll<HTMLElement>('.rows-gap')].reduce(
      (sum, gap) => sum + parseFloat(gap.style.height || '0') / 21,
      0,
    );
    expect(titles.length + Math.round(gapRows)).toBe(FILTER_LIMIT);
    expect(target.querySelector('.empty')).toBeNull();
  });

  it('opens a clicked result', async () => {
    app.treeFilter.value = 'auth';
    row('src/routes/auth.py')!.click();
    await settle();
    expect(app.currentPath.value).toBe('src/routes/auth.py');
  });

  it('finds the first matches of a generated 250,000-entry listing', () => {
    const big: TreeEntry[] = [];
    for (let d = 0; d < 500; d++) {
      const dir = `pkg${String(d).padStart(3, '0')}`;
      big.push(entry(dir, false));
      for (let f = 0; f < 499; f++) big.push(entry(`${dir}/mod${String(f).padStart(3, '0')}.ts`));
    }
    big.push(entry('pkg250/README.md'));
    expect(big).toHaveLength(250_001);
    const first = (filter: string) => filterMatches(big, filter).slice(0, 3).map((e) => e.path);
    expect(
      ['pkg123/mod04', 'mod498.ts', 'readme', '.ts', 'zzz'].map((q) => [q, filterMatches(big, q).length, first(q)]),
    ).toEqual([
      ['pkg123/mod04', 10, ['pkg123/mod040.ts', 'pkg123/mod041.ts', 'pkg123/mod042.ts']],
      ['mod498.ts', 500, ['pkg000/mod498.ts', 'pkg001/mod498.ts', 'pkg002/mod498.ts']],
      ['readme', 1, ['pkg250/README.md']],
      ['.ts', FILTER_LIMIT, ['pkg000/mod000.ts', 'pkg000/mod001.ts', 'pkg000/mod002.ts']],
      ['zzz', 0, []],
    ]);
  });

  it('says it covers the listed entries only while the listing is unfinished, and searches the project', () => {
    const cut = app.cutDirs as Signal<ReadonlySet<string>>;
    app.treeFilter.value = 'auth';
    expect(target.querySelector('.listed-only')).toBeNull();
    cut.value = new Set(['src']);
    const note = () => target.querySelector<HTMLElement>('.listed-only');
    expect(note()?.textContent).toBe(`${LISTED_ONLY} Search the project`);
    expect(rows().map((r) => r.title)).toEqual(['src/routes/auth.py']);
    app.treeFilter.value = 'nothing-like-it';
    expect(target.querySelector('.empty')?.firstChild?.textContent).toBe('No files match.');
    app.treeFilter.value = ' auth ';
    note()!.querySelector('button')!.click();
    expect(app.paneMode.value).toBe('search');
    expect(workbenchFor(app).search.query.value).toBe('auth');
    cut.value = new Set();
    expect(note()).toBeNull();
  });

  it('leaves the expanded state as it was once cleared', () => {
    app.toggleDir('src');
    app.treeFilter.value = 'user';
    app.treeFilter.value = '';
    expect(row('src/orm')).toBeDefined();
  });
});

describe('in place', () => {
  beforeEach(() => {
    app.loadDemo();
    mount();
  });

  it('expanding inserts the folder rows and collapsing removes them; the other rows stay', () => {
    const before = rows();
    const seen = new MutationObserver(() => {});
    seen.observe(target.querySelector('[role="tree"]')!, { childList: true });
    app.toggleDir('src');
    const added = seen.takeRecords().flatMap((r) => [...r.addedNodes]) as HTMLElement[];
    expect(added.map((r) => r.title)).toEqual(['src/orm', 'src/routes', 'src/templates']);
    for (const r of before) expect(target.contains(r), r.title).toBe(true);
    expect(row('src')!.querySelector('.twist')!.textContent).toBe('▾');
    app.toggleDir('src');
    const removed = seen.takeRecords().flatMap((r) => [...r.removedNodes]) as HTMLElement[];
    seen.disconnect();
    expect(removed.map((r) => r.title)).toEqual(['src/orm', 'src/routes', 'src/templates']);
    expect(rows()).toEqual(before);
  });

  it('typing in the filter leaves the tree rows as they are, and clearing it brings them back', () => {
    app.toggleDir('src');
    const tree = rows();
    app.treeFilter.value = 'u';
    app.treeFilter.value = 'us';
    expect(rows().map((r) => r.title)).toEqual(['src/orm/user.py', 'src/routes/users.py']);
    app.treeFilter.value = '';
    expect(rows()).toEqual(tree);
  });

  it('opening a file moves the active mark without rebuilding the list', async () => {
    app.treeFilter.value = 'py';
    const list = rows();
    row('src/routes/users.py')!.click();
    await settle();
    expect(rows()).toEqual(list);
    expect(rows().filter((r) => r.classList.contains('active')).map((r) => r.title)).toEqual(['src/routes/users.py']);
  });

  it('keeps the open file marked when its row scrolls out and back in', async () => {
    app.tree.value = Array.from({ length: 1000 }, (_, i) => entry(`f${String(i).padStart(4, '0')}.py`));
    app.treeFilter.value = '.py';
    row('f0000.py')!.click();
    await settle();
    // The Tab stop moved on by a key: its row is kept built wherever the list scrolls.
    row('f0000.py')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(row('f0001.py')!.getAttribute('tabindex')).toBe('0');
    // jsdom lays nothing out: a pane 210 px high whose content moves up as it scrolls.
    let scrolled = 0;
    Object.defineProperty(target, 'clientHeight', { configurable: true, get: () => 210 });
    Object.defineProperty(target, 'scrollTop', { configurable: true, get: () => scrolled, set: (v: number) => (scrolled = v) });
    target.getBoundingClientRect = () => ({ top: scrolled }) as DOMRect;
    const scrollTo = (top: number) => {
      target.scrollTop = top;
      target.dispatchEvent(new Event('scroll'));
    };
    scrollTo(900 * 21);
    expect(row('f0000.py')).toBeUndefined();
    scrollTo(0);
    expect(row('f0000.py')?.classList.contains('active')).toBe(true);
  });

  it('shows the filter list again after the plan list had the pane', () => {
    app.treeFilter.value = 'py';
    const other = document.createElement('div');
    target.replaceChildren(other);
    target.dispatchEvent(new Event('scroll'));
    expect([...target.childNodes]).toEqual([other]);
    app.treeFilter.value = 'user';
    expect(rows().map((r) => r.title)).toEqual(['src/orm/user.py', 'src/routes/users.py']);
  });

  it('after the plan list had the pane, shows the tree whole again', () => {
    app.toggleDir('src');
    const names0 = names();
    target.replaceChildren(document.createElement('div'));
    app.toggleDir('migrations');
    app.toggleDir('migrations');
    expect(names()).toEqual(names0);
    // The chip bar and the tree; in the tree the rows, and nothing else but the window's gaps.
    expect([...target.children].map((e) => e.className)).toEqual(['layout-chips', 'tree-items']);
    expect(target.querySelectorAll('.tree-items > :not(.rows-gap)')).toHaveLength(names0.length);
  });
});

describe('a folder of 100,000 files', () => {
  const big = [entry('big', false), ...Array.from({ length: 100_000 }, (_, i) => entry(`big/f${String(i).padStart(6, '0')}.ts`)), entry('z.md')];
  let scrolled = 0;
  const scrollTo = (top: number) => {
    scrolled = top;
    target.dispatchEvent(new Event('scroll'));
  };

  beforeEach(() => {
    // jsdom lays nothing out: a pane 210 px high whose content moves up as it scrolls.
    scrolled = 0;
    Object.defineProperty(target, 'clientHeight', { configurable: true, get: () => 210 });
    Object.defineProperty(target, 'scrollTop', { configurable: true, get: () => scrolled, set: (v: number) => (scrolled = v) });
    target.getBoundingClientRect = () => ({ top: scrolled }) as DOMRect;
    document.body.append(target);
    app.tree.value = big;
    mount();
  });
  afterEach(() => target.remove());

  it('builds the rows near the viewport only, the gaps holding the place of the rest', () => {
    app.toggleDir('big');
    expect(rows().length).toBeLessThan(100);
    expect(rows().slice(0, 2).map((r) => r.title)).toEqual(['big', 'big/f000000.ts']);
    const gaps = [...target.querySelectorAll<HTMLElement>('.rows-gap')].reduce((sum, g) => sum + parseFloat(g.style.height || '0'), 0);
    expect(Math.round(gaps / 21) + rows().length).toBe(100_002);
    scrollTo(100_000 * 21);
    expect(rows().map((r) => r.title).slice(-2)).toEqual(['big/f099999.ts', 'z.md']);
    expect(row('big/f000000.ts')).toBeUndefined();
    // Only the row holding the Tab stop is kept far from the window.
    expect(row('big')?.getAttribute('tabindex')).toBe('0');
  });

  it('builds the filter list in one layer of the rows near the viewport, in a box as tall as the whole list', () => {
    app.treeFilter.value = 'big/f0';
    const box = target.querySelector<HTMLElement>('.tree-items.matches')!;
    expect(box.style.height).toBe(`${FILTER_LIMIT * 21}px`);
    const layer = box.querySelector('.rows-layer');
    expect([...box.children].map((c) => c.className)).toEqual(['rows-gap', 'rows-layer', 'rows-gap']);
    expect(rows().every((r) => r.parentElement === layer)).toBe(true);
    scrollTo(1000 * 21);
    // The row holding the Tab stop stays built far above the window, a gap between them inside the layer.
    expect(rows()[0].title).toBe('big/f000000.ts');
    expect(rows()[1].title < 'big/f001000.ts' && rows()[1].title > 'big/f000900.ts').toBe(true);
    expect([...layer!.children].filter((c) => c.className === 'rows-gap')).toHaveLength(1);
    expect([...box.children].map((c) => c.className)).toEqual(['rows-gap', 'rows-layer', 'rows-gap']);
    expect(rows().every((r) => r.parentElement === layer)).toBe(true);
  });

  it('marks the open file when its row is built later, and moves the mark on built rows', () => {
    app.currentPath.value = 'big/f050000.ts';
    app.toggleDir('big');
    scrollTo(50_000 * 21);
    expect(row('big/f050000.ts')?.classList.contains('active')).toBe(true);
    app.currentPath.value = 'big/f050001.ts';
    expect(target.querySelectorAll('.active')).toHaveLength(1);
    expect(row('big/f050001.ts')?.classList.contains('active')).toBe(true);
  });

  it('keeps the focused row in the document while it scrolls away and its folder\'s neighbours open', () => {
    app.tree.value = [entry('a', false), entry('a/x.ts'), ...big];
    app.toggleDir('big');
    const focused = row('big/f000003.ts')!;
    focused.tabIndex = -1;
    focused.focus();
    scrollTo(70_000 * 21);
    app.toggleDir('a');
    expect(focused.isConnected).toBe(true);
    expect(document.activeElement).toBe(focused);
    // In order among the rows: after the row before it, whatever the gaps between.
    const titles = rows().map((r) => r.title);
    expect(titles.indexOf('big/f000003.ts')).toBeLessThan(titles.indexOf('big/f070000.ts'));
    expect(titles).not.toContain('big/f000004.ts');
  });
});

describe('names from the project', () => {
  const evil = '<img src=x onerror=alert(1)>';
  it.each([
    ['tree', ''],
    ['filter list', 'a'],
  ])('show literally in the %s', (_, filter) => {
    app.tree.value = [entry(`${evil}&dir/${evil}.md`), entry('a&b.py')];
    app.expanded.value = new Set([`${evil}&dir`]);
    app.treeFilter.value = filter;
    renderTree(target, app);
    expect(target.querySelector('img')).toBeNull();
    const texts = [...target.querySelectorAll('.nm, .dir')].map((s) => s.textContent);
    // The folder shows as a directory row in the tree, as the dir label in the filter list.
    expect(texts).toEqual(expect.arrayContaining([`${evil}.md`, `${evil}&dir`, 'a&b.py']));
  });
});

describe('file icons', () => {
  it.each([
    ['users.py', '🐍'],
    ['INDEX.PHP', '🐘'],
    ['gem.rb', '💎'],
    ['main.ts', '🅃'],
    ['a.js', '🅹'],
    ['b.mjs', '🅹'],
    ['package.json', '{}'],
    ['README.md', '📝'],
    ['md', '📝'],
    ['page.twig', '❦'],
    ['index.html', '◻'],
    ['a.css', '▦'],
    ['a.scss', '▦'],
    ['ci.yml', '⚙'],
    ['ci.YAML', '⚙'],
    ['001_init.sql', '⛁'],
    ['run.sh', '❯'],
    ['notes.txt', '·'],
    ['Makefile', '·'],
    ['archive.tar.gz', '·'],
    ['trailing.', '·'],
    ['constructor', '·'],
  ])('%s gets %s', (name, icon) => {
    expect(fileIcon(name)).toBe(icon);
  });
});

describe('dependencies', () => {
  it('re-renders on project changes and nothing else it did not read', () => {
    app.loadDemo();
    let runs = 0;
    stop = effect(() => {
      runs++;
      renderTree(target, app);
    });
    app.planText.value = 'x';
    app.paneMode.value = 'plans';
    expect(runs).toBe(1);
    app.review.project.value = { ...app.review.project.value!, layoutRoots: [{ kind: 'orm', path: 'src/orm' }] };
    expect(runs).toBe(2);
    expect(chips().map((c) => c.textContent)).toEqual(['orm']);
  });
});

describe('as a tree for the keyboard and assistive technology', () => {
  beforeEach(() => {
    document.body.append(target);
    app.loadDemo();
    mount();
  });
  afterEach(() => target.remove());

  const focused = () => (document.activeElement as HTMLElement).title;
  const press = (key: string) =>
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const stops = () => [...target.querySelectorAll<HTMLElement>('[tabindex="0"]')].map((r) => r.title);

  it('is one Tab stop whose arrows, Home and End walk the rows, → and ← open and close folders, Enter opens', async () => {
    const tree = target.querySelector('[role="tree"]')!;
    expect(tree.getAttribute('aria-label')).toBe('Files');
    // Every row is an item of the tree, folders with their state; the first row is the stop.
    expect(rows().every((r) => r.getAttribute('role') === 'treeitem' && r.getAttribute('aria-level') === '1')).toBe(true);
    expect(row('src')!.getAttribute('aria-expanded')).toBe('false');
    expect(row('app.py')!.hasAttribute('aria-expanded')).toBe(false);
    expect(stops()).toEqual([rows()[0].title]);

    row('migrations')!.focus();
    expect(stops()).toEqual(['migrations']);
    press('ArrowRight');
    expect(row('migrations')!.getAttribute('aria-expanded')).toBe('true');
    expect(focused()).toBe('migrations');
    press('ArrowRight');
    expect(focused()).toBe('migrations/001_init.sql');
    expect(row('migrations/001_init.sql')!.getAttribute('aria-level')).toBe('2');
    press('ArrowLeft');
    expect(focused()).toBe('migrations');
    press('ArrowLeft');
    expect(row('migrations')!.getAttribute('aria-expanded')).toBe('false');
    press('End');
    const last = rows()[rows().length - 1].title;
    expect(focused()).toBe(last);
    press('Home');
    expect(focused()).toBe(rows()[0].title);
    press('ArrowUp');
    expect(focused()).toBe(rows()[0].title);
    while (focused() !== 'app.py') press('ArrowDown');
    expect(stops()).toEqual(['app.py']);
    press('Enter');
    await settle();
    expect(app.currentPath.value).toBe('app.py');
    expect(row('app.py')!.getAttribute('aria-selected')).toBe('true');
    expect(target.querySelectorAll('[aria-selected="true"]')).toHaveLength(1);
    expect(focused()).toBe('app.py');
  });

  it('makes the filter list a flat tree with the same keys', () => {
    app.treeFilter.value = 'py';
    const tree = target.querySelector('[role="tree"]')!;
    expect(tree.getAttribute('aria-label')).toBe('Matching files');
    expect(stops()).toHaveLength(1);
    rows()[0].focus();
    press('End');
    expect(focused()).toBe(rows()[rows().length - 1].title);
  });
});
