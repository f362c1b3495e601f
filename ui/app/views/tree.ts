// The left pane in Files mode: a collapsible tree of the listing, or a flat
// list of matching files while the filter holds text. Rebuilt whole on every
// change of the signals it reads; it keeps no state of its own.
import type { AppModule } from '../state';
import type { TreeEntry } from '../types';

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

interface DirNode {
  name: string;
  path: string;
  dirs: Map<string, DirNode>;
  files: TreeEntry[];
}

function dirNode(name: string, path: string): DirNode {
  return { name, path, dirs: new Map(), files: [] };
}

/** Directories come from the entries' paths, so a missing directory entry still shows. */
function buildIndex(entries: readonly TreeEntry[]): DirNode {
  const root = dirNode('', '');
  for (const entry of entries) {
    const segments = entry.path.split('/');
    if (entry.isFile) segments.pop();
    let node = root;
    for (const segment of segments) {
      let child = node.dirs.get(segment);
      if (child === undefined) {
        child = dirNode(segment, node.path === '' ? segment : `${node.path}/${segment}`);
        node.dirs.set(segment, child);
      }
      node = child;
    }
    if (entry.isFile) node.files.push(entry);
  }
  return root;
}

const byCodeUnits = (a: TreeEntry, b: TreeEntry): number => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

function indent(depth: number): string {
  return `${8 + 14 * depth}px`;
}

function span(className: string, text: string): HTMLSpanElement {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}

function emptyState(text: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'empty';
  el.textContent = text;
  return el;
}

function fileRow(app: AppModule, entry: TreeEntry, depth: number, active: boolean, withDir: boolean): HTMLDivElement {
  const row = document.createElement('div');
  row.className = active ? 'tree-row file active' : 'tree-row file';
  row.title = entry.path;
  row.style.paddingLeft = indent(depth + 1);
  row.append(span('twist', ''), span('ic', fileIcon(entry.name)), span('nm', entry.name));
  if (withDir && entry.dir !== '') row.append(span('dir', entry.dir));
  row.addEventListener('click', () => void app.openFile(entry.path));
  return row;
}

export function renderTree(target: HTMLElement, app: AppModule): void {
  const entries = app.tree.value;
  const filter = app.treeFilter.value.trim().toLowerCase();
  const current = app.currentPath.value;
  const expanded = app.expanded.value;
  const layoutRoots = app.review.project.value?.layoutRoots ?? [];
  target.replaceChildren();

  if (entries.length === 0) {
    target.append(emptyState('No project open.'));
    return;
  }

  if (layoutRoots.length > 0 && filter === '') {
    const bar = document.createElement('div');
    bar.className = 'layout-chips';
    for (const root of layoutRoots) {
      const chip = document.createElement('button');
      chip.className = 'chip';
      chip.textContent = root.kind;
      chip.title = root.path;
      chip.addEventListener('click', () => {
        // Opens every ancestor too; only ever expands.
        const segments = root.path.split('/');
        for (let i = 1; i <= segments.length; i++) app.toggleDir(segments.slice(0, i).join('/'), true);
      });
      bar.append(chip);
    }
    target.append(bar);
  }

  if (filter !== '') {
    const matches = entries
      .filter((e) => e.isFile && e.path.toLowerCase().includes(filter))
      .sort(byCodeUnits)
      .slice(0, FILTER_LIMIT);
    if (matches.length === 0) {
      target.append(emptyState('No files match.'));
      return;
    }
    const rows = document.createDocumentFragment();
    for (const entry of matches) {
      const depth = entry.path.split('/').length - 1;
      rows.append(fileRow(app, entry, depth, entry.path === current, true));
    }
    target.append(rows);
    return;
  }

  const layoutPaths = new Set(layoutRoots.map((r) => r.path));
  const compare = new Intl.Collator().compare;
  const rows = document.createDocumentFragment();

  const list = (node: DirNode, depth: number): void => {
    const dirs = [...node.dirs.values()].sort((a, b) => compare(a.name, b.name));
    for (const dir of dirs) {
      const open = expanded.has(dir.path);
      const row = document.createElement('div');
      row.className = layoutPaths.has(dir.path) ? 'tree-row dir layout' : 'tree-row dir';
      row.title = dir.path;
      row.style.paddingLeft = indent(depth);
      row.append(span('twist', open ? '▾' : '▸'), span('ic', '📁'), span('nm', dir.name));
      row.addEventListener('click', () => app.toggleDir(dir.path));
      rows.append(row);
      if (open) list(dir, depth + 1);
    }
    const files = [...node.files].sort((a, b) => compare(a.name, b.name));
    for (const entry of files) rows.append(fileRow(app, entry, depth, entry.path === current, false));
  };
  list(buildIndex(entries), 0);
  target.append(rows);
}
