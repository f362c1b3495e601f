// Quick open: an overlay with a field and the 50 best fuzzy matches over the
// listing's files, matched characters marked. ↑/↓ move, Enter opens, Esc
// or a press outside closes. Built once; a keystroke refills only the rows
// the list has room for, and the others once it scrolls or the active row
// moves past them.
// While the listing is unfinished a note says the list covers the listed
// entries only, with a way to search the whole project for the typed text.
import type { ReadonlySignal } from '../../runtime/signals';
import { afterPaint } from '../file-head';
import { Ranker, type FuzzyMatch } from '../fuzzy';
import type { AppModule } from '../state';
import type { TreeEntry } from '../types';
import { workbenchFor } from '../workbench';
import { listedOnlyNote } from './listed-only';
import { holdModal, makeDialog } from './modal';
import { revealSelection } from './reveal';

export const QUICK_OPEN_LIMIT = 50;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** `text` (which starts at `offset` in the path) with the matched characters in <mark>. */
export function marked(className: string, text: string, offset: number, positions: readonly number[]): HTMLElement {
  const out = el('span', className);
  let plain = 0;
  for (const p of positions) {
    const i = p - offset;
    if (i < 0 || i >= text.length) continue;
    if (i > plain) out.append(text.slice(plain, i));
    const mark = document.createElement('mark');
    mark.textContent = text[i];
    out.append(mark);
    plain = i + 1;
  }
  if (plain < text.length) out.append(text.slice(plain));
  return out;
}

/** Height of a row as styled (.qo-row in styles.css): the list's box is sized from it, with no layout read. */
const ROW_HEIGHT = 23;

/** Fills a row element (made once, kept across keystrokes) with `match` at `index`. */
function fillRow(item: HTMLElement, match: FuzzyMatch, index: number, count: number, active: boolean): void {
  item.className = active ? 'qo-row active' : 'qo-row';
  item.dataset.index = String(index);
  item.id = `quick-open-${index}`;
  item.setAttribute('aria-selected', String(active));
  // Not every option need be in the document: each says where it stands.
  item.setAttribute('aria-posinset', String(index + 1));
  item.setAttribute('aria-setsize', String(count));
  item.title = match.path;
  const cut = match.path.lastIndexOf('/');
  const name = marked('nm', match.path.slice(cut + 1), cut + 1, match.positions);
  if (cut > 0) item.replaceChildren(name, marked('dir', match.path.slice(0, cut), 0, match.positions));
  else item.replaceChildren(name);
}

function emptyRow(): HTMLElement {
  const item = el('div', 'qo-row');
  item.setAttribute('role', 'option');
  return item;
}

export interface QuickOpenView {
  readonly overlay: HTMLElement;
  readonly field: HTMLInputElement;
}

export function mountQuickOpen(parent: HTMLElement, app: AppModule): QuickOpenView {
  const { nav } = workbenchFor(app);
  const overlay = el('div', 'overlay qo-overlay');
  overlay.hidden = true;
  const box = el('div', 'qo-box');
  const title = el('h2', 'sr-only', 'Quick open');
  title.id = 'quick-open-title';
  makeDialog(box, title.id);
  const field = el('input', 'qo-field');
  field.id = 'quick-open';
  field.placeholder = 'Open a file by name…';
  field.spellcheck = false;
  field.autocomplete = 'off';
  // The field drives the list: the active row is its active descendant.
  field.setAttribute('role', 'combobox');
  field.setAttribute('aria-label', 'Open a file by name');
  field.setAttribute('aria-autocomplete', 'list');
  field.setAttribute('aria-expanded', 'true');
  field.setAttribute('aria-controls', 'quick-open-list');
  // The list scrolls; its rows sit in a box of their own size that keeps
  // their layout to itself, so a keystroke never lays out the scroller.
  const list = el('div', 'qo-list');
  const options = el('div', 'qo-rows');
  options.id = 'quick-open-list';
  options.setAttribute('role', 'listbox');
  options.setAttribute('aria-label', 'Matching files');
  list.append(options);
  const rowEls: HTMLElement[] = [];
  const empty = el('div', 'empty qo-empty');
  const note = listedOnlyNote(app, () => field.value, () => {
    returnFocus = null;
    close();
  });
  note.hidden = true;
  box.append(title, field, note, list, empty);
  overlay.append(box);
  parent.append(overlay);

  let ranker: Ranker | null = null;
  let rankedTree: readonly TreeEntry[] | null = null;
  // A new listing lets the last one's ranker (and with it that listing) go.
  app.tree._subscribe(() => {
    if (app.tree.peek() !== rankedTree) {
      ranker = null;
      rankedTree = null;
    }
  });
  /** Keystrokes answered so far. */
  let updates = 0;
  let shown: FuzzyMatch[] = [];
  /** How many of `shown` have their row in the list, from the first. */
  let filled = 0;
  let active = 0;
  let returnFocus: HTMLElement | null = null;
  let release: ((giveFocusBack?: boolean) => void) | null = null;

  const rankerFor = (tree: readonly TreeEntry[]): Ranker => {
    if (ranker === null || rankedTree !== tree) {
      ranker = new Ranker(tree.filter((e) => e.isFile).map((e) => e.path));
      rankedTree = tree;
    }
    return ranker;
  };

  /** Puts rows for `shown` up to `count` in the list, after the `filled` already there. */
  const fillTo = (count: number) => {
    // The rows are kept and refilled: new elements would each need their style worked out.
    for (let i = filled; i < count; i++) {
      if (rowEls.length === i) rowEls.push(emptyRow());
      fillRow(rowEls[i], shown[i], i, shown.length, i === active);
    }
    const fresh = rowEls.slice(options.childElementCount, count);
    if (fresh.length > 0) options.append(...fresh);
    while (options.childElementCount > count) options.lastElementChild?.remove();
    filled = count;
  };

  /** Rows the list shows at its tallest; all of them where that is not known (no style sheet). */
  const roomFor = (): number => {
    const tallest = parseFloat(getComputedStyle(list).maxHeight);
    return Number.isFinite(tallest) ? Math.ceil(tallest / ROW_HEIGHT) + 1 : QUICK_OPEN_LIMIT;
  };

  const update = () => {
    // Read before the rows change, while the layout is still clean.
    if (list.scrollTop !== 0) list.scrollTop = 0;
    const room = roomFor();
    const tree = app.tree.peek();
    shown = rankerFor(tree).rank(field.value, QUICK_OPEN_LIMIT);
    active = 0;
    filled = 0;
    fillTo(Math.min(shown.length, room));
    // WebKit at times repaints refilled rows only as far as their old text
    // reached, leaving the new text cut there: a change of the box's
    // background (to one that looks the same) repaints the box whole.
    options.classList.toggle('repaint');
    const height = `${shown.length * ROW_HEIGHT}px`;
    if (options.style.height !== height) options.style.height = height;
    if (shown.length > 0) field.setAttribute('aria-activedescendant', 'quick-open-0');
    else field.removeAttribute('aria-activedescendant');
    empty.hidden = shown.length > 0;
    empty.textContent = tree.length === 0 ? 'No project open.' : 'No files match.';
    note.hidden = app.cutDirs.peek().size === 0;
    // Once the answer is painted, and unless another keystroke came first,
    // the ranker readies itself for the next one.
    const ranked = ranker;
    const keystroke = (updates += 1);
    void afterPaint().then(() => {
      if (keystroke === updates) ranked?.settle();
    });
  };

  const setActive = (index: number) => {
    if (shown.length === 0) return;
    if (filled < shown.length) fillTo(shown.length);
    rowEls[active]?.classList.remove('active');
    rowEls[active]?.setAttribute('aria-selected', 'false');
    active = (index + shown.length) % shown.length;
    const current = rowEls[active] as HTMLElement | undefined;
    current?.classList.add('active');
    current?.setAttribute('aria-selected', 'true');
    if (current) field.setAttribute('aria-activedescendant', current.id);
    current?.scrollIntoView?.({ block: 'nearest' });
  };

  const close = () => {
    nav.quickOpen.value = false;
  };

  const openIndex = (index: number) => {
    const match = shown[index];
    if (!match) return;
    // The opened file takes the keys, not whatever had focus before.
    returnFocus = null;
    close();
    void workbenchFor(app)
      .nav.openFile(match.path)
      .then((opened) => {
        if (opened) revealSelection();
      });
  };

  field.addEventListener('input', update);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setActive(active + (event.key === 'ArrowDown' ? 1 : -1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      openIndex(active);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  list.addEventListener('scroll', () => {
    if (filled < shown.length) fillTo(shown.length);
  });
  list.addEventListener('mousedown', (event) => event.preventDefault()); // keep the field focused
  list.addEventListener('click', (event) => {
    const item = (event.target as Element).closest<HTMLElement>('[data-index]');
    if (item) openIndex(Number(item.dataset.index));
  });
  // A press anywhere outside the box closes it.
  document.addEventListener('mousedown', (event) => {
    if (!overlay.hidden && !box.contains(event.target as Node)) close();
  });

  const open: ReadonlySignal<boolean> = nav.quickOpen;
  let wasOpen = false;
  const sync = () => {
    const isOpen = open.peek();
    if (isOpen === wasOpen) return;
    wasOpen = isOpen;
    overlay.hidden = !isOpen;
    if (isOpen) {
      returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      release = holdModal(overlay, box, null);
      field.value = '';
      update();
      field.focus();
      const ranked = ranker;
      void afterPaint().then(() => ranked?.warm());
      return;
    }
    // The page stops being inert before anything in it takes the focus.
    release?.(false);
    release = null;
    if (document.activeElement === field || overlay.contains(document.activeElement)) {
      field.blur();
      if (returnFocus?.isConnected && !returnFocus.closest('.inline-composer')) returnFocus.focus();
      returnFocus = null;
    }
  };
  open._subscribe(sync);
  sync();
  return { overlay, field };
}
