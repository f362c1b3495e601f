// The left pane in Files mode: a collapsible tree of the listing, or a flat
// list of matching files while the filter holds text. Both change in place:
// expanding a folder inserts its rows, collapsing removes them, and a
// keystroke in the filter rebuilds only the rows of the list near the
// viewport (a windowed list) and leaves the tree's rows as they are. One
// listener serves every row and chip. While the listing is unfinished the
// filter list says it covers the listed entries only, and offers a search
// of the whole project. The tree is windowed over its rows as shown (open
// folders' contents included), so a folder of 100,000 files costs the rows
// on screen; a folder whose own entries filled a listing ends with a row
// that lists the rest.
import { STATUS_LETTER, type ChangedFile } from '../changes/model';
import { SHOW_REST } from '../listing/cut';
import type { AppModule } from '../state';
import { buildIndex, sortedChildren, type DirNode } from '../tree-index';
import type { TreeEntry } from '../types';
import { listedOnlyNote } from './listed-only';
import { RowWindow } from './rows';
import { moveTabStop, setTreeItem, treeBox, treeKeyAction, type TreeShape } from './tree-keys';

/** The filter list never shows more rows than this, and says nothing when cut. */
export const FILTER_LIMIT = 2000;

const ICONS: ReadonlyMap<string, string> = new Map([
  ['py', '🐍'],
  ['php', '🐘'],
  ['rb', '💎'],
  ['ts', '🅃'],
  ['js', '🅹'],
  ['mjs', '🅹'],
  ['json', '{}'],
  ['md', '📝'],
  ['twig', '❦'],
  ['html', '◻'],
  ['css', '▦'],
  ['scss', '▦'],
  ['yml', '⚙'],
  ['yaml', '⚙'],
  ['sql', '⛁'],
  ['sh', '❯'],
]);

/** Icon by the text after the last "." (the whole name when there is none), any case. */
export function fileIcon(name: string): string {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return ICONS.get(ext) ?? '·';
}

const byCodeUnits = (a: TreeEntry, b: TreeEntry): number => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

/** Height of a row as styled (styles.css); replaced by the measured height of a built row. */
const ROW_HEIGHT = 21;

function indent(depth: number): string {
  return `${8 + 14 * depth}px`;
}

function span(className: string, text: string): HTMLSpanElement {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}

/** A glyph shown for sight only: the row's state and kind are in its tree semantics. */
function glyph(className: string, text: string): HTMLSpanElement {
  const el = span(className, text);
  el.setAttribute('aria-hidden', 'true');
  return el;
}

function emptyState(text: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'empty';
  el.textContent = text;
  return el;
}

/** What a click on a row or chip does, found by the pane's one listener. */
type Action = { open: string } | { toggle: string } | { expand: string } | { rest: string };

function fileRow(entry: TreeEntry, depth: number, active: boolean, withDir: boolean): HTMLDivElement {
  const row = document.createElement('div');
  row.className = active ? 'tree-row file active' : 'tree-row file';
  row.title = entry.path;
  row.style.paddingLeft = indent(depth + 1);
  row.append(glyph('twist', ''), glyph('ic', fileIcon(entry.name)), span('nm', entry.name));
  if (withDir && entry.dir !== '') row.append(span('dir', entry.dir));
  return row;
}

/** A listing's files in code-unit order, with their paths lower-cased: made once, read by every keystroke. */
interface FilterIndex {
  files: TreeEntry[];
  lower: string[];
}

const filterIndexes = new WeakMap<readonly TreeEntry[], FilterIndex>();

function filterIndex(entries: readonly TreeEntry[]): FilterIndex {
  let index = filterIndexes.get(entries);
  if (index === undefined) {
    const files = entries.filter((e) => e.isFile).sort(byCodeUnits);
    index = { files, lower: files.map((e) => e.path.toLowerCase()) };
    filterIndexes.set(entries, index);
  }
  return index;
}

/** The filter's matches: files whose path holds the text, in code-unit order, at most FILTER_LIMIT. */
export function filterMatches(entries: readonly TreeEntry[], filter: string): TreeEntry[] {
  // In order already: the scan stops at the last match shown.
  const { files, lower } = filterIndex(entries);
  const out: TreeEntry[] = [];
  for (let i = 0; i < files.length && out.length < FILTER_LIMIT; i++) if (lower[i].includes(filter)) out.push(files[i]);
  return out;
}

/** One row of the tree as listed: a folder (open or not), a file, or the rest of a folder to list, at its depth. */
interface TreeLine {
  depth: number;
  dir: DirNode | null;
  entry: TreeEntry | null;
  open: boolean;
  /** The folder whose rest the row lists. */
  rest: string | null;
}

/** The rows the tree shows: every folder and file, inside open folders only, in the order shown. */
function treeLines(root: DirNode, expanded: ReadonlySet<string>, rest: ReadonlySet<string>): TreeLine[] {
  const out: TreeLine[] = [];
  const list = (node: DirNode, depth: number): void => {
    const { dirs, files } = sortedChildren(node);
    for (const dir of dirs) {
      const open = expanded.has(dir.path);
      out.push({ depth, dir, entry: null, open, rest: null });
      if (open) list(dir, depth + 1);
    }
    for (const entry of files) out.push({ depth, dir: null, entry, open: false, rest: null });
    if (rest.has(node.path)) out.push({ depth, dir: null, entry: null, open: false, rest: node.path });
  };
  list(root, 0);
  return out;
}

interface TreeView {
  /** The first child the pane put in; another renderer replacing it means starting over. */
  first: ChildNode | null;
  entries: readonly TreeEntry[] | null;
  index: DirNode | null;
  chips: HTMLElement | null;
  chipRoots: readonly { kind: string; path: string }[] | null;
  /** The tree's rows as shown, and the window over them. */
  lines: TreeLine[];
  linesExpanded: ReadonlySet<string> | null;
  linesRest: ReadonlySet<string> | null;
  tree: RowWindow | null;
  /** The tree's elements and scroll position, kept aside while the filter list shows. */
  aside: DocumentFragment | null;
  asideScroll: number;
  /** What built tree rows show, read again when a row is built later. */
  current: string | null;
  changes: TreeChanges;
  layoutPaths: ReadonlySet<string>;
  list: RowWindow | null;
  listFilter: string;
  listEntries: readonly TreeEntry[] | null;
  listMatches: TreeEntry[];
  listCurrent: string | null;
  /** Whether the list was built under the note that the listing is unfinished. */
  listCut: boolean;
  /** The row the tree's one Tab stop is on (see rowKey), chosen by the keys or a click; null: the open file's, or the first. */
  tabKey: string | null;
}

const views = new WeakMap<HTMLElement, TreeView>();
const actions = new WeakMap<Element, Action>();

// ---- the tree as assistive technology and the keyboard see it ----
// The rows sit in an element of role tree (the chips and notes beside it);
// each row is a treeitem with its level, a folder's expanded state and the
// open file selected. One row is in the Tab order (roving tabindex); the
// arrows move it, building rows as the window needs (tree-keys.ts).

function lineKey(line: TreeLine): string {
  if (line.dir !== null) return `d:${line.dir.path}`;
  if (line.entry !== null) return `f:${line.entry.path}`;
  return `r:${line.rest ?? ''}`;
}

/** The list shown (the filter's or the tree) as the keys walk it. */
interface Walk extends TreeShape {
  window: RowWindow;
  key(index: number): string;
  /** Index of the row with this key, or 0. */
  find(key: string): number;
}

function walkOf(view: TreeView): Walk | null {
  if (view.list !== null) {
    const matches = view.listMatches;
    const find = (key: string) => (key.startsWith('f:') ? matches.findIndex((m) => m.path === key.slice(2)) + 1 : 0);
    return { window: view.list, count: matches.length, key: (i) => `f:${matches[i - 1].path}`, level: () => 1, expanded: () => null, find };
  }
  if (view.tree === null) return null;
  const lines = view.lines;
  // Compared without building a key per line: the tree may show a great many.
  const find = (key: string) => {
    const path = key.slice(2);
    const of: (l: TreeLine) => string | null | undefined =
      key[0] === 'd' ? (l) => l.dir?.path : key[0] === 'f' ? (l) => l.entry?.path : (l) => l.rest;
    return lines.findIndex((l) => of(l) === path) + 1;
  };
  return {
    window: view.tree,
    count: lines.length,
    key: (i) => lineKey(lines[i - 1]),
    level: (i) => lines[i - 1].depth + 1,
    expanded: (i) => (lines[i - 1].dir === null ? null : lines[i - 1].open),
    find,
  };
}

/** Index of the row holding the Tab stop: the chosen one, else the open file's, else the first. */
function tabIndexOf(view: TreeView, walk: Walk, current: string | null): number {
  const chosen = view.tabKey === null ? 0 : walk.find(view.tabKey);
  return chosen || (current === null ? 0 : walk.find(`f:${current}`)) || (walk.count > 0 ? 1 : 0);
}

/** Puts the Tab stop on row `index` and remembers it by key, optionally focusing it. */
function setTabStop(view: TreeView, walk: Walk, index: number, focus: boolean): void {
  if (index < 1 || index > walk.count) return;
  view.tabKey = walk.key(index);
  moveTabStop(walk.window, walk.count, index, focus);
}

function runAction(app: AppModule, action: Action): void {
  if ('open' in action) void app.openFile(action.open);
  else if ('toggle' in action) app.toggleDir(action.toggle);
  else if ('rest' in action) void app.listRest(action.rest);
  else {
    // Opens every ancestor too; only ever expands.
    const segments = action.expand.split('/');
    for (let i = 1; i <= segments.length; i++) app.toggleDir(segments.slice(0, i).join('/'), true);
  }
}

function onTreeKey(target: HTMLElement, app: AppModule, event: KeyboardEvent): void {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const row = (event.target as Element).closest<HTMLElement>('[role="treeitem"]');
  const view = views.get(target);
  if (row === null || view === undefined) return;
  const walk = walkOf(view);
  if (walk === null) return;
  const index = walk.window.indexOf(row);
  if (index === 0) return;
  const action = treeKeyAction(walk, index, event.key);
  if (action === null) return;
  event.preventDefault();
  if (action.kind === 'move') setTabStop(view, walk, action.index, true);
  else if (action.kind === 'toggle') {
    const dir = view.lines[index - 1]?.dir;
    if (dir) app.toggleDir(dir.path);
  } else if (action.kind === 'activate') {
    const run = actions.get(row);
    if (run !== undefined) runAction(app, run);
  }
}

function listen(target: HTMLElement, app: AppModule): void {
  const update = () => {
    const view = views.get(target);
    // Not while the plan list has the pane.
    if (view === undefined || target.firstChild !== view.first) return;
    (view.list ?? view.tree)?.update();
  };
  target.addEventListener('scroll', update, { passive: true });
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(update).observe(target);
  target.addEventListener('click', (event) => {
    const el = (event.target as Element).closest('.tree-row, .chip');
    const action = el === null ? undefined : actions.get(el);
    if (action !== undefined) runAction(app, action);
  });
  target.addEventListener('keydown', (event) => onTreeKey(target, app, event));
  // A row focused by a click (or by the keys) is where Tab comes back to.
  target.addEventListener('focusin', (event) => {
    const view = views.get(target);
    const row = (event.target as Element).closest('[role="treeitem"]');
    const walk = view === undefined ? null : walkOf(view);
    if (row === null || walk === null || view === undefined) return;
    const index = walk.window.indexOf(row);
    if (index > 0 && walk.key(index) !== view.tabKey) setTabStop(view, walk, index, false);
  });
}

function freshView(): TreeView {
  return {
    first: null,
    entries: null,
    index: null,
    chips: null,
    chipRoots: null,
    lines: [],
    linesExpanded: null,
    linesRest: null,
    tree: null,
    aside: null,
    asideScroll: 0,
    current: null,
    changes: { files: new Map(), dirs: new Set() },
    layoutPaths: new Set(),
    list: null,
    listFilter: '',
    listEntries: null,
    listMatches: [],
    listCurrent: null,
    listCut: false,
    tabKey: null,
  };
}

function leaveList(view: TreeView): void {
  view.list = null;
  view.listFilter = '';
  view.listEntries = null;
}

function leaveTree(view: TreeView): void {
  view.tree = null;
  view.aside = null;
  view.lines = [];
  view.linesExpanded = null;
}

function showOnly(target: HTMLElement, view: TreeView, el: HTMLElement): void {
  leaveList(view);
  leaveTree(view);
  target.replaceChildren(el);
  view.first = el;
}

function showList(
  target: HTMLElement,
  view: TreeView,
  matches: TreeEntry[],
  filter: string,
  current: string | null,
  note: (() => HTMLElement) | null,
): void {
  const before = view.listCurrent;
  view.listCurrent = current;
  // Reads the open file when the row is built: a row scrolled out and back
  // in is built again, long after this call.
  const build = (i: number): HTMLElement => {
    const entry = matches[i - 1];
    const active = entry.path === view.listCurrent;
    const row = fileRow(entry, entry.path.split('/').length - 1, active, true);
    actions.set(row, { open: entry.path });
    setTreeItem(row, 1, null, active, `f:${entry.path}` === view.tabKey);
    return row;
  };
  if (view.list !== null && view.listCut !== (note !== null)) leaveList(view);
  if (view.list === null) {
    if (view.tree !== null && view.aside === null) {
      view.aside = document.createDocumentFragment();
      view.asideScroll = target.scrollTop;
      view.aside.append(...target.childNodes);
    }
    target.replaceChildren();
    if (note !== null) target.append(note());
    view.listCut = note !== null;
    const box = treeBox('Matching files', 'tree-items matches');
    target.append(box);
    view.list = new RowWindow({ scroller: target, parent: box, count: matches.length, build, rowHeight: ROW_HEIGHT, layered: true });
    view.first = target.firstChild;
    target.scrollTop = 0;
    view.list.update();
  } else if (matches !== view.listMatches) {
    view.list.reset(matches.length, build);
  } else if (current !== before) {
    for (const [i, row] of view.list.rows) {
      row.classList.toggle('active', matches[i - 1].path === current);
      row.setAttribute('aria-selected', String(matches[i - 1].path === current));
    }
  }
  view.listFilter = filter;
  view.listMatches = matches;
  const walk = walkOf(view);
  if (walk !== null) setTabStop(view, walk, tabIndexOf(view, walk, current), false);
}

function chipBar(roots: readonly { kind: string; path: string }[]): HTMLElement {
  const bar = document.createElement('div');
  bar.className = 'layout-chips';
  for (const root of roots) {
    const chip = document.createElement('button');
    chip.className = 'chip';
    chip.textContent = root.kind;
    chip.title = root.path;
    actions.set(chip, { expand: root.path });
    bar.append(chip);
  }
  return bar;
}

/** The changes the tree marks: a status letter on a changed file, a dot on a folder holding changes. */
interface TreeChanges {
  files: ReadonlyMap<string, ChangedFile>;
  dirs: ReadonlySet<string>;
}

/** Puts the change mark (letter or dot) at the end of a row, or takes it away. */
function syncChangeMark(row: HTMLElement, text: string, title: string): void {
  let mark = row.lastElementChild as HTMLElement | null;
  if (mark === null || !mark.classList.contains('chg')) {
    if (text === '') return;
    mark = span('chg', '');
    row.append(mark);
  }
  if (text === '') {
    mark.remove();
    return;
  }
  if (mark.textContent !== text) mark.textContent = text;
  const name = `chg chg-${text === '•' ? 'dir' : text}`;
  if (mark.className !== name) mark.className = name;
  if (mark.title !== title) mark.title = title;
}

function treeRow(view: TreeView, line: TreeLine): HTMLElement {
  let row: HTMLElement;
  if (line.rest !== null) {
    row = document.createElement('div');
    row.className = 'tree-row more';
    row.style.paddingLeft = indent(line.depth + 1);
    row.append(span('twist', ''), span('nm', SHOW_REST));
    actions.set(row, { rest: line.rest });
    syncRow(view, row, line);
    return row;
  }
  if (line.dir !== null) {
    const dir = line.dir;
    row = document.createElement('div');
    row.title = dir.path;
    row.style.paddingLeft = indent(line.depth);
    row.append(glyph('twist', ''), glyph('ic', '📁'), span('nm', dir.name));
    actions.set(row, { toggle: dir.path });
  } else {
    const entry = line.entry as TreeEntry;
    row = fileRow(entry, line.depth, false, false);
    actions.set(row, { open: entry.path });
  }
  syncRow(view, row, line);
  return row;
}

/** Brings a built row up to date: open or not, the open file, the layout and change marks. */
function syncRow(view: TreeView, row: HTMLElement, line: TreeLine): void {
  const selected = line.entry !== null && line.entry.path === view.current;
  setTreeItem(row, line.depth + 1, line.dir === null ? null : line.open, selected, view.tabKey !== null && lineKey(line) === view.tabKey);
  if (line.rest !== null) return;
  if (line.dir !== null) {
    const dir = line.dir;
    const name = view.layoutPaths.has(dir.path) ? 'tree-row dir layout' : 'tree-row dir';
    if (row.className !== name) row.className = name;
    const twist = row.firstChild as HTMLElement;
    const mark = line.open ? '▾' : '▸';
    if (twist.textContent !== mark) twist.textContent = mark;
    syncChangeMark(row, view.changes.dirs.has(dir.path) ? '•' : '', 'holds changes');
    return;
  }
  const entry = line.entry as TreeEntry;
  const active = entry.path === view.current;
  if (row.classList.contains('active') !== active) row.classList.toggle('active', active);
  const changed = view.changes.files.get(entry.path);
  syncChangeMark(row, changed ? STATUS_LETTER[changed.status] : '', changed?.status ?? '');
}

/** What a row stands for, the same across openings and closings of folders. */
const lineNode = (line: TreeLine): DirNode | TreeEntry | TreeLine => line.dir ?? line.entry ?? line;

function showTree(
  target: HTMLElement,
  view: TreeView,
  entries: readonly TreeEntry[],
  expanded: ReadonlySet<string>,
  rest: ReadonlySet<string>,
  current: string | null,
  layoutRoots: readonly { kind: string; path: string }[],
  changes: TreeChanges,
): void {
  let back = false;
  if (view.list !== null) {
    leaveList(view);
    target.replaceChildren();
    if (view.aside !== null) {
      target.append(view.aside);
      view.aside = null;
      target.scrollTop = view.asideScroll;
      back = true;
    }
  }
  if (view.entries !== entries) {
    view.entries = entries;
    view.index = buildIndex(entries);
    view.linesExpanded = null;
  }
  if (layoutRoots.length === 0) {
    view.chips?.remove();
    view.chips = null;
  } else if (view.chips === null || view.chipRoots !== layoutRoots) {
    const bar = chipBar(layoutRoots);
    if (view.chips !== null) view.chips.replaceWith(bar);
    else target.insertBefore(bar, target.firstChild);
    view.chips = bar;
  }
  view.chipRoots = layoutRoots;
  view.current = current;
  view.changes = changes;
  view.layoutPaths = new Set(layoutRoots.map((r) => r.path));

  if (view.tree === null) {
    // The rows go after the chip bar, which stays first.
    target.replaceChildren(...(view.chips === null ? [] : [view.chips]));
    const box = treeBox('Files', 'tree-items');
    target.append(box);
    view.lines = treeLines(view.index as DirNode, expanded, rest);
    view.linesExpanded = expanded;
    view.linesRest = rest;
    const lines = view.lines;
    view.tree = new RowWindow({
      scroller: target,
      parent: box,
      count: lines.length,
      build: (i) => treeRow(view, lines[i - 1]),
      rowHeight: ROW_HEIGHT,
    });
    view.tree.update();
  } else if (view.linesExpanded !== expanded || view.linesRest !== rest) {
    // Rows that stay keep their elements: only the rows of a folder opened are built.
    const before = view.lines;
    const kept = new Map<DirNode | TreeEntry | TreeLine, HTMLElement>();
    let focused: DirNode | TreeEntry | TreeLine | null = null;
    const active = target.ownerDocument.activeElement;
    for (const [i, row] of view.tree.rows) {
      kept.set(lineNode(before[i - 1]), row);
      if (active !== null && row.contains(active)) focused = lineNode(before[i - 1]);
    }
    const lines = treeLines(view.index as DirNode, expanded, rest);
    view.lines = lines;
    view.linesExpanded = expanded;
    view.linesRest = rest;
    const keep = focused === null ? 0 : lines.findIndex((l) => lineNode(l) === focused) + 1;
    view.tree.renumber(lines.length, (i) => kept.get(lineNode(lines[i - 1])) ?? treeRow(view, lines[i - 1]), keep);
  } else if (back) {
    view.tree.update();
  }
  for (const [i, row] of view.tree.rows) syncRow(view, row, view.lines[i - 1]);
  const walk = walkOf(view);
  if (walk !== null) setTabStop(view, walk, tabIndexOf(view, walk, current), false);
  view.first = target.firstChild;
}

export function renderTree(target: HTMLElement, app: AppModule): void {
  const entries = app.tree.value;
  const filter = app.treeFilter.value.trim().toLowerCase();
  const current = app.currentPath.value;
  const expanded = app.expanded.value;
  const layoutRoots = app.review.project.value?.layoutRoots ?? [];
  const changes = { files: app.changes.byPath.value, dirs: app.changes.dirs.value };
  const cut = app.cutDirs.value.size > 0;
  const rest = app.restDirs.value;

  let view = views.get(target);
  if (view === undefined) {
    view = freshView();
    views.set(target, view);
    listen(target, app);
  } else if (target.firstChild !== view.first) {
    // Another renderer (the plan list) had the pane: start over.
    Object.assign(view, freshView());
  }

  if (entries.length === 0) {
    showOnly(target, view, emptyState('No project open.'));
    return;
  }
  if (filter !== '') {
    const same = view.list !== null && filter === view.listFilter && entries === view.listEntries;
    const matches = same ? view.listMatches : filterMatches(entries, filter);
    const note = cut ? () => listedOnlyNote(app, () => app.treeFilter.peek().trim()) : null;
    if (matches.length === 0) {
      const empty = emptyState('No files match.');
      if (note !== null) empty.append(note());
      showOnly(target, view, empty);
      return;
    }
    showList(target, view, matches, filter, current, note);
    view.listEntries = entries;
    return;
  }
  showTree(target, view, entries, expanded, rest, current, layoutRoots, changes);
}
