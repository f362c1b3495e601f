// The Changes tab: a header with what changed since the base, the base
// picker and how many files are viewed, then the changed files by folder,
// each with its status letter, line counts and "Viewed" checkbox. Rows are
// keyed by path and kept: a refresh touches only the rows whose file
// changed, so nothing flickers while an agent keeps editing.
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
  type ChangesAnswer,
  type ViewedMarks,
} from './model';

interface ChangesView {
  root: HTMLElement;
  summary: HTMLElement;
  picker: HTMLSelectElement;
  pickerKey: string;
  count: HTMLElement;
  note: HTMLElement;
  list: HTMLElement;
  rows: Map<string, HTMLElement>;
  /** What each file row shows, to touch only rows that change. */
  shown: Map<string, string>;
}

const views = new WeakMap<HTMLElement, ChangesView>();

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

function build(target: HTMLElement, app: AppModule): ChangesView {
  const root = el('div', 'changes-pane');
  const head = el('div', 'changes-head');
  const summary = el('div', 'changes-summary');
  const controls = el('div', 'changes-controls');
  const picker = el('select', 'input changes-base');
  picker.title = 'Compare with';
  const count = el('span', 'changes-viewed');
  controls.append(picker, count);
  const note = el('div', 'changes-note');
  head.append(summary, controls, note);
  const list = el('div', 'changes-list');
  root.append(head, list);
  target.replaceChildren(root);

  picker.addEventListener('change', () => void app.changes.setBase(picker.value === '' ? null : picker.value));
  // Branches and commits may have moved since the folder opened.
  picker.addEventListener('focus', () => void app.changes.loadBases());
  list.addEventListener('click', (event) => {
    const row = (event.target as Element).closest<HTMLElement>('.changes-file');
    const path = row?.dataset.path;
    if (path === undefined) return;
    if ((event.target as Element).closest('.changes-mark')) {
      event.preventDefault();
      app.changes.toggleViewed(path);
      return;
    }
    void app.changes.open(path);
  });
  return { root, summary, picker, pickerKey: '', count, note, list, rows: new Map(), shown: new Map() };
}

function fileRow(file: ChangedFile): HTMLElement {
  const row = el('div', 'changes-file');
  row.dataset.path = file.path;
  row.title = file.oldPath ? `${file.path} (renamed from ${file.oldPath})` : file.path;
  const mark = el('label', 'changes-mark');
  const box = el('input', '');
  box.type = 'checkbox';
  box.tabIndex = -1;
  mark.append(box, el('span', 'changes-mark-text'));
  row.append(el('span', 'st'), el('span', 'nm'), el('span', 'counts'), mark);
  return row;
}

function syncRow(row: HTMLElement, file: ChangedFile, state: string, active: boolean): void {
  const [status, name, counts, mark] = Array.from(row.children) as HTMLElement[];
  const letter = STATUS_LETTER[file.status];
  status.textContent = letter;
  status.className = `st st-${letter}`;
  status.title = file.status;
  name.textContent = file.path.slice(file.path.lastIndexOf('/') + 1);
  counts.textContent = file.binary ? 'binary' : `+${file.added} −${file.deleted}`;
  const box = mark.firstElementChild as HTMLInputElement;
  box.checked = state === 'viewed';
  (mark.lastElementChild as HTMLElement).textContent = state === 'changed' ? 'changed since viewed' : 'Viewed';
  row.className = `changes-file ${state}${active ? ' active' : ''}`;
}

function syncList(view: ChangesView, answer: ChangesAnswer, marks: ViewedMarks, current: string | null): void {
  const sequence: HTMLElement[] = [];
  const wanted = new Set<string>();
  for (const group of groupByFolder(answer.files)) {
    const dirKey = `d:${group.dir}`;
    wanted.add(dirKey);
    let dirRow = view.rows.get(dirKey);
    if (dirRow === undefined) {
      dirRow = el('div', 'changes-dir', group.dir === '' ? '(top level)' : group.dir);
      view.rows.set(dirKey, dirRow);
    }
    sequence.push(dirRow);
    for (const file of group.files) {
      const key = `f:${file.path}`;
      wanted.add(key);
      let row = view.rows.get(key);
      if (row === undefined) {
        row = fileRow(file);
        view.rows.set(key, row);
      }
      const state = viewedState(file, marks);
      const active = file.path === current;
      const shown = JSON.stringify([file.status, file.oldPath, file.added, file.deleted, file.binary, state, active]);
      if (view.shown.get(key) !== shown) {
        syncRow(row, file, state, active);
        view.shown.set(key, shown);
      }
      sequence.push(row);
    }
  }
  for (const [key, row] of view.rows) {
    if (!wanted.has(key)) {
      row.remove();
      view.rows.delete(key);
      view.shown.delete(key);
    }
  }
  // Rows kept from before are already in order: only new ones are inserted.
  let cursor: ChildNode | null = view.list.firstChild;
  for (const row of sequence) {
    if (cursor === row) {
      cursor = cursor.nextSibling;
      continue;
    }
    view.list.insertBefore(row, cursor);
  }
  while (cursor !== null) {
    const next: ChildNode | null = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

function setText(element: HTMLElement, text: string): void {
  if (element.textContent !== text) element.textContent = text;
}

export function renderChanges(target: HTMLElement, app: AppModule): void {
  const answer = app.changes.answer.value;
  const marks = app.changes.viewed.value;
  const bases = app.changes.bases.value;
  const base = app.changes.base.value;
  const error = app.changes.error.value;
  const current = app.currentPath.value;

  let view = views.get(target);
  if (view === undefined || target.firstChild !== view.root) {
    view = build(target, app);
    views.set(target, view);
  }
  const pickerKey = JSON.stringify([bases, base]);
  if (view.pickerKey !== pickerKey) {
    fillPicker(view.picker, bases, base);
    view.pickerKey = pickerKey;
  }
  if (answer === null) {
    setText(view.summary, error === '' ? 'No changes to show.' : '');
    setText(view.count, '');
    setText(view.note, error);
    syncList(view, { base: { rev: '', commit: null, summary: null }, files: [], truncated: false }, marks, current);
    return;
  }
  setText(view.summary, summaryText(answer));
  setText(view.count, `${viewedCount(answer.files, marks)} of ${answer.files.length} viewed`);
  const notes: string[] = [];
  if (error !== '') notes.push(error);
  if (answer.truncated) notes.push(`Showing the first ${answer.files.length.toLocaleString('en')} changed files.`);
  if (answer.files.length === 0) notes.push('Nothing changed since the base.');
  setText(view.note, notes.join(' '));
  syncList(view, answer, marks, current);
}
