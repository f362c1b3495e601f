// The Changes tab: a header with what changed since the base, the base
// picker and how many files are viewed, then the changed files by folder,
// each with its status letter, line counts and "Viewed" checkbox. The list
// is a tree for the keyboard and assistive technology (folders are groups
// that open and close) and windowed: only the rows near the viewport exist.
// Rows are keyed by path and kept: a refresh touches only the rows whose
// file changed, so nothing flickers while an agent keeps editing.
import type { AppModule } from '../state';
import {
  MERGE_BASE,
  STATUS_LETTER,
  groupByFolder,
  summaryText,
  viewedCount,
  viewedState,
  type BasesAnswer,
  type ChangedFile,
  type ViewedMarks,
} from './model';
import { announce } from '../views/announce';
import { RowWindow } from '../views/rows';
import { moveTabStop, setTreeItem, treeBox, treeKeyAction, type TreeShape } from '../views/tree-keys';

/** One row of the list as shown: a folder's group (open or closed) or a changed file in an open group. */
type ChangesLine =
  | { kind: 'dir'; dir: string; open: boolean; pos: number; size: number }
  | { kind: 'file'; file: ChangedFile; pos: number; size: number };

interface ChangesView {
  root: HTMLElement;
  summary: HTMLElement;
  picker: HTMLSelectElement;
  pickerKey: string;
  count: HTMLElement;
  note: HTMLElement;
  list: HTMLElement;
  window: RowWindow;
  /** The rows as shown, and what they were made from. */
  lines: ChangesLine[];
  linesFiles: readonly ChangedFile[] | null;
  /** Folders whose group the reviewer closed. */
  closed: Set<string>;
  closedKey: string;
  /** What built rows read when they are built or brought up to date. */
  marks: ViewedMarks;
  current: string | null;
  /** The row the one Tab stop is on (see lineKey); null: the open file's, or the first. */
  tabKey: string | null;
}

const views = new WeakMap<HTMLElement, ChangesView>();
/** What each built file row shows, to touch only rows that change. */
const shown = new WeakMap<HTMLElement, string>();

/** Height of a row as styled (styles.css); replaced by the measured height of a built row. */
const ROW_HEIGHT = 22;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ''): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== '') element.textContent = text;
  return element;
}

function option(value: string, label: string): HTMLOptionElement {
  const o = document.createElement('option');
  o.value = value;
  o.textContent = label;
  return o;
}

/** The picker's choices: HEAD, the merge base, the branches, the recent commits, and the base in use. */
function fillPicker(picker: HTMLSelectElement, bases: BasesAnswer | null, base: string | null): void {
  picker.replaceChildren(option('', 'HEAD'), option(MERGE_BASE, 'Merge base with the default branch'));
  const values = new Set(['', MERGE_BASE]);
  const group = (label: string, items: { value: string; label: string }[]) => {
    if (items.length === 0) return;
    const g = document.createElement('optgroup');
    g.label = label;
    for (const item of items) {
      values.add(item.value);
      g.append(option(item.value, item.label));
    }
    picker.append(g);
  };
  group('Branches', (bases?.branches ?? []).map((b) => ({ value: b.name, label: b.name })));
  group(
    'Recent commits',
    (bases?.commits ?? []).map((c) => ({ value: c.commit, label: `${c.short} — ${c.summary}` })),
  );
  if (base !== null && !values.has(base)) picker.append(option(base, base));
  picker.value = base ?? '';
}

function lineKey(line: ChangesLine): string {
  return line.kind === 'dir' ? `d:${line.dir}` : `f:${line.file.path}`;
}

/** The groups, each followed by its files unless closed; positions within each level for assistive technology. */
function listLines(files: readonly ChangedFile[], closed: ReadonlySet<string>): ChangesLine[] {
  const groups = groupByFolder(files);
  const out: ChangesLine[] = [];
  groups.forEach((group, g) => {
    const open = !closed.has(group.dir);
    out.push({ kind: 'dir', dir: group.dir, open, pos: g + 1, size: groups.length });
    if (open) group.files.forEach((file, f) => out.push({ kind: 'file', file, pos: f + 1, size: group.files.length }));
  });
  return out;
}

function dirRow(dir: string): HTMLElement {
  const row = el('div', 'changes-dir');
  const twist = el('span', 'twist');
  // The open state is the row's aria-expanded; the glyph is for the eye.
  twist.setAttribute('aria-hidden', 'true');
  row.append(twist, el('span', 'nm', dir === '' ? '(top level)' : dir));
  return row;
}

function fileRow(file: ChangedFile): HTMLElement {
  const row = el('div', 'changes-file');
  row.dataset.path = file.path;
  const mark = el('label', 'changes-mark');
  const box = el('input', '');
  box.type = 'checkbox';
  box.tabIndex = -1;
  mark.append(box, el('span', 'changes-mark-text'));
  row.append(el('span', 'st'), el('span', 'nm'), el('span', 'counts'), mark);
  return row;
}

const STATE_WORDS: Readonly<Record<string, string>> = { viewed: ', viewed', changed: ', changed since viewed', unviewed: '' };

function syncFileRow(row: HTMLElement, file: ChangedFile, state: string, active: boolean): void {
  const key = JSON.stringify([file.status, file.oldPath, file.added, file.deleted, file.binary, state, active]);
  if (shown.get(row) === key) return;
  shown.set(row, key);
  const [status, name, counts, mark] = Array.from(row.children) as HTMLElement[];
  const letter = STATUS_LETTER[file.status];
  const base = file.path.slice(file.path.lastIndexOf('/') + 1);
  const lines = file.binary ? 'binary' : `+${file.added} −${file.deleted}`;
  status.textContent = letter;
  status.className = `st st-${letter}`;
  status.title = file.status;
  name.textContent = base;
  counts.textContent = lines;
  const box = mark.firstElementChild as HTMLInputElement;
  box.checked = state === 'viewed';
  (mark.lastElementChild as HTMLElement).textContent = state === 'changed' ? 'changed since viewed' : 'Viewed';
  row.className = `changes-file ${state}${active ? ' active' : ''}`;
  row.title = file.oldPath ? `${file.path} (renamed from ${file.oldPath})` : file.path;
  // Read as one phrase: the letter and the checkbox alone say little.
  const renamed = file.oldPath ? `, renamed from ${file.oldPath}` : '';
  row.setAttribute('aria-label', `${base}, ${file.status}${renamed}, ${lines}${STATE_WORDS[state]}`);
}

/** Brings a built row up to date with the view: its content, its place in the tree, the Tab stop. */
function syncRow(view: ChangesView, row: HTMLElement, line: ChangesLine): void {
  const stop = view.tabKey !== null && lineKey(line) === view.tabKey;
  if (line.kind === 'dir') {
    const twist = row.firstElementChild as HTMLElement;
    const mark = line.open ? '▾' : '▸';
    if (twist.textContent !== mark) twist.textContent = mark;
    setTreeItem(row, 1, line.open, false, stop);
  } else {
    const active = line.file.path === view.current;
    syncFileRow(row, line.file, viewedState(line.file, view.marks), active);
    setTreeItem(row, 2, null, active, stop);
  }
  const pos = String(line.pos);
  const size = String(line.size);
  if (row.getAttribute('aria-posinset') !== pos) row.setAttribute('aria-posinset', pos);
  if (row.getAttribute('aria-setsize') !== size) row.setAttribute('aria-setsize', size);
}

function buildRow(view: ChangesView, line: ChangesLine): HTMLElement {
  const row = line.kind === 'dir' ? dirRow(line.dir) : fileRow(line.file);
  rowLines.set(row, line);
  syncRow(view, row, line);
  return row;
}

/** The line each built row stands for, as last shown. */
const rowLines = new WeakMap<HTMLElement, ChangesLine>();

function shapeOf(view: ChangesView): TreeShape {
  const lines = view.lines;
  return {
    count: lines.length,
    level: (i) => (lines[i - 1].kind === 'dir' ? 1 : 2),
    expanded: (i) => {
      const line = lines[i - 1];
      return line.kind === 'dir' ? line.open : null;
    },
  };
}

function findLine(view: ChangesView, key: string): number {
  const path = key.slice(2);
  const dir = key[0] === 'd';
  return view.lines.findIndex((l) => (dir ? l.kind === 'dir' && l.dir === path : l.kind === 'file' && l.file.path === path)) + 1;
}

/** Index of the row holding the Tab stop: the chosen one, else the open file's, else the first. */
function tabIndexOf(view: ChangesView): number {
  const chosen = view.tabKey === null ? 0 : findLine(view, view.tabKey);
  return chosen || (view.current === null ? 0 : findLine(view, `f:${view.current}`)) || (view.lines.length > 0 ? 1 : 0);
}

function setTabStop(view: ChangesView, index: number, focus: boolean): void {
  if (index < 1 || index > view.lines.length) return;
  view.tabKey = lineKey(view.lines[index - 1]);
  moveTabStop(view.window, view.lines.length, index, focus);
}

/**
 * Shows the rows for `files` with the groups as they are: rows that stay keep
 * their elements (the focused one is built wherever the list is scrolled),
 * only new ones are built, and every built row is brought up to date.
 */
function syncList(view: ChangesView, files: readonly ChangedFile[]): void {
  const closedKey = [...view.closed].join('\n');
  if (files !== view.linesFiles || closedKey !== view.closedKey) {
    const kept = new Map<string, HTMLElement>();
    let focused: string | null = null;
    const active = view.list.ownerDocument.activeElement;
    for (const row of view.window.rows.values()) {
      const line = rowLines.get(row);
      if (line === undefined) continue;
      kept.set(lineKey(line), row);
      if (active !== null && row.contains(active)) focused = lineKey(line);
    }
    const lines = listLines(files, view.closed);
    view.lines = lines;
    view.linesFiles = files;
    view.closedKey = closedKey;
    const keep = focused === null ? 0 : findLine(view, focused);
    view.window.renumber(
      lines.length,
      (i) => {
        const line = lines[i - 1];
        const row = kept.get(lineKey(line));
        if (row === undefined) return buildRow(view, line);
        rowLines.set(row, line);
        return row;
      },
      keep,
    );
  }
  for (const [i, row] of view.window.rows) syncRow(view, row, view.lines[i - 1]);
  // Not remembered unless chosen: until then the stop follows the open file.
  moveTabStop(view.window, view.lines.length, tabIndexOf(view), false);
}

function toggleGroup(view: ChangesView, dir: string): void {
  if (!view.closed.delete(dir)) view.closed.add(dir);
  syncList(view, view.linesFiles ?? []);
}

/** The keys of the list as a tree (tree-keys.ts), and `v` on a file's row marks that file. */
function onKey(view: ChangesView, app: AppModule, event: KeyboardEvent): void {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const row = (event.target as Element).closest<HTMLElement>('[role="treeitem"]');
  const line = row === null ? undefined : rowLines.get(row);
  if (row === null || line === undefined) return;
  const index = view.window.indexOf(row);
  if (index === 0) return;
  if (event.key === 'v' && line.kind === 'file') {
    event.preventDefault();
    toggleViewed(app, line.file.path);
    return;
  }
  const action = treeKeyAction(shapeOf(view), index, event.key);
  if (action === null) return;
  event.preventDefault();
  if (action.kind === 'move') setTabStop(view, action.index, true);
  else if (action.kind === 'toggle' || (action.kind === 'activate' && line.kind === 'dir')) {
    if (line.kind === 'dir') toggleGroup(view, line.dir);
  } else if (action.kind === 'activate' && line.kind === 'file') void app.changes.open(line.file.path);
}

/** Marks a file viewed or not, and says so. */
function toggleViewed(app: AppModule, path: string): void {
  app.changes.toggleViewed(path);
  const answer = app.changes.answer.peek();
  const file = app.changes.byPath.peek().get(path);
  if (answer === null || file === undefined) return;
  const marks = app.changes.viewed.peek();
  const name = path.slice(path.lastIndexOf('/') + 1);
  const state = viewedState(file, marks) === 'viewed' ? 'viewed' : 'not viewed';
  announce(`${name} ${state}, ${viewedCount(answer.files, marks)} of ${answer.files.length} viewed`);
}

function build(target: HTMLElement, app: AppModule): ChangesView {
  const root = el('div', 'changes-pane');
  const head = el('div', 'changes-head');
  const summary = el('div', 'changes-summary');
  const controls = el('div', 'changes-controls');
  const picker = el('select', 'input changes-base');
  picker.title = 'Compare with';
  // A title alone is no label to every reader.
  picker.setAttribute('aria-label', 'Compare with');
  const count = el('span', 'changes-viewed');
  controls.append(picker, count);
  const note = el('div', 'changes-note');
  head.append(summary, controls, note);
  const list = treeBox('Changed files', 'changes-list');
  root.append(head, list);
  target.replaceChildren(root);

  const window = new RowWindow({ scroller: target, parent: list, count: 0, build: () => list, rowHeight: ROW_HEIGHT });
  const view: ChangesView = {
    root,
    summary,
    picker,
    pickerKey: '',
    count,
    note,
    list,
    window,
    lines: [],
    linesFiles: null,
    closed: new Set(),
    closedKey: '',
    marks: {},
    current: null,
    tabKey: null,
  };

  picker.addEventListener('change', () => void app.changes.setBase(picker.value === '' ? null : picker.value));
  // Branches and commits may have moved since the folder opened.
  picker.addEventListener('focus', () => void app.changes.loadBases());
  list.addEventListener('click', (event) => {
    const row = (event.target as Element).closest<HTMLElement>('.changes-file, .changes-dir');
    const line = row === null ? undefined : rowLines.get(row);
    if (line === undefined) return;
    if (line.kind === 'dir') {
      toggleGroup(view, line.dir);
      return;
    }
    if ((event.target as Element).closest('.changes-mark')) {
      event.preventDefault();
      toggleViewed(app, line.file.path);
      return;
    }
    void app.changes.open(line.file.path);
  });
  list.addEventListener('keydown', (event) => onKey(view, app, event));
  // A row focused by a click (or by the keys) is where Tab comes back to.
  list.addEventListener('focusin', (event) => {
    const row = (event.target as Element).closest('[role="treeitem"]');
    const index = row === null ? 0 : view.window.indexOf(row);
    if (index > 0 && lineKey(view.lines[index - 1]) !== view.tabKey) setTabStop(view, index, false);
  });
  return view;
}

/** Scrolling and resizing move the window of the pane's current list. */
function listen(target: HTMLElement): void {
  const update = () => {
    const view = views.get(target);
    if (view !== undefined && target.firstChild === view.root) view.window.update();
  };
  target.addEventListener('scroll', update, { passive: true });
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(update).observe(target);
}

function setText(element: HTMLElement, text: string): void {
  if (element.textContent !== text) element.textContent = text;
}

const NO_FILES: readonly ChangedFile[] = [];

export function renderChanges(target: HTMLElement, app: AppModule): void {
  const answer = app.changes.answer.value;
  const marks = app.changes.viewed.value;
  const bases = app.changes.bases.value;
  const base = app.changes.base.value;
  const error = app.changes.error.value;
  const current = app.currentPath.value;

  let view = views.get(target);
  if (view === undefined) listen(target);
  if (view === undefined || target.firstChild !== view.root) {
    view = build(target, app);
    views.set(target, view);
  }
  view.marks = marks;
  view.current = current;
  const pickerKey = JSON.stringify([bases, base]);
  if (view.pickerKey !== pickerKey) {
    fillPicker(view.picker, bases, base);
    view.pickerKey = pickerKey;
  }
  if (answer === null) {
    setText(view.summary, error === '' ? 'No changes to show.' : '');
    setText(view.count, '');
    setText(view.note, error);
    syncList(view, NO_FILES);
    return;
  }
  setText(view.summary, summaryText(answer));
  setText(view.count, `${viewedCount(answer.files, marks)} of ${answer.files.length} viewed`);
  const notes: string[] = [];
  if (error !== '') notes.push(error);
  if (answer.truncated) notes.push(`Showing the first ${answer.files.length.toLocaleString('en')} changed files.`);
  if (answer.files.length === 0) notes.push('Nothing changed since the base.');
  setText(view.note, notes.join(' '));
  syncList(view, answer.files);
}
