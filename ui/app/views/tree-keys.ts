// The keyboard and assistive-technology side of a windowed tree, shared by
// the file tree, the filter list and the Changes list: the tree element and
// its items' roles and states, what each key does (a pure function of the
// rows' levels and open states), and the one Tab stop moved over a
// RowWindow, whose row stays built (pinned) while the list scrolls away.
import type { RowWindow } from './rows';

/** An element of role tree, labelled, for the rows to go in. */
export function treeBox(label: string, className: string): HTMLElement {
  const box = document.createElement('div');
  box.className = className;
  box.setAttribute('role', 'tree');
  box.setAttribute('aria-label', label);
  return box;
}

/** Makes `row` a treeitem at `level`; `expanded` null for a leaf. Touches only attributes that differ. */
export function setTreeItem(row: HTMLElement, level: number, expanded: boolean | null, selected: boolean, tabStop: boolean): void {
  if (row.getAttribute('role') !== 'treeitem') row.setAttribute('role', 'treeitem');
  const set = (name: string, value: string | null) => {
    if (value === null) {
      if (row.hasAttribute(name)) row.removeAttribute(name);
    } else if (row.getAttribute(name) !== value) row.setAttribute(name, value);
  };
  set('aria-level', String(level));
  set('aria-expanded', expanded === null ? null : String(expanded));
  set('aria-selected', String(selected));
  set('tabindex', tabStop ? '0' : '-1');
}

/** The rows as shown, numbered from 1, as the keys see them. */
export interface TreeShape {
  count: number;
  /** From 1 at the top level. */
  level(index: number): number;
  /** A group's open state; null for a leaf. */
  expanded(index: number): boolean | null;
}

/** What a key asks of the tree at a row: move the focus, open or close a group, or activate the row. */
export type TreeKeyAction =
  | { kind: 'move'; index: number }
  | { kind: 'toggle'; index: number }
  | { kind: 'activate'; index: number }
  | { kind: 'none' };

/** The nearest row above `index` one level up (its group), or 0 at the top level. */
function parentOf(shape: TreeShape, index: number): number {
  const level = shape.level(index);
  for (let i = index - 1; i >= 1; i--) if (shape.level(i) < level) return i;
  return 0;
}

/**
 * What `key` does at row `index`: ↓ ↑ Home End move; → opens a closed group
 * or goes to an open one's first row; ← closes an open group or goes up to
 * the row's group; Enter and Space activate. Null for any other key.
 */
export function treeKeyAction(shape: TreeShape, index: number, key: string): TreeKeyAction | null {
  const move = (to: number): TreeKeyAction => (to >= 1 && to <= shape.count && to !== index ? { kind: 'move', index: to } : { kind: 'none' });
  const open = shape.expanded(index);
  switch (key) {
    case 'ArrowDown':
      return move(index + 1);
    case 'ArrowUp':
      return move(index - 1);
    case 'Home':
      return move(1);
    case 'End':
      return move(shape.count);
    case 'ArrowRight':
      if (open === false) return { kind: 'toggle', index };
      if (open === true && index < shape.count && shape.level(index + 1) > shape.level(index)) return move(index + 1);
      return { kind: 'none' };
    case 'ArrowLeft':
      if (open === true) return { kind: 'toggle', index };
      return move(parentOf(shape, index));
    case 'Enter':
    case ' ':
      return { kind: 'activate', index };
    default:
      return null;
  }
}

/** Puts the one Tab stop on row `index` (built and kept built), optionally scrolling to it and focusing it. */
export function moveTabStop(window: RowWindow, count: number, index: number, focus: boolean): void {
  if (index < 1 || index > count) return;
  if (focus) window.reveal(index);
  window.pin(index);
  for (const [i, row] of window.rows) {
    const stop = i === index ? '0' : '-1';
    if (row.getAttribute('tabindex') !== stop) row.setAttribute('tabindex', stop);
  }
  if (focus) window.rows.get(index)?.focus({ preventScroll: true });
}
