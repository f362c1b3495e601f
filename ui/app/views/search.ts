// The left pane's Search tab: a query field with case and regular-expression
// toggles, and the results grouped by file with each match marked. The
// panel is built once per app and kept, so the field keeps its text and
// focus while results come and go; only the result list is rebuilt.
import type { ReadonlySignal } from '../../runtime/signals';
import type { SearchModule } from '../actions/search';
import { groupByFile } from '../actions/search';
import type { AppModule } from '../state';
import { MATCH_LEAD, type SearchAnswer, type SearchMatch } from '../textsearch';
import { workbenchFor } from '../workbench';
import { handFocusBack } from './focus-home';
import { revealSelection } from './reveal';

/** Rows built per frame while a search runs: the first frame shows a page of 200 lines and a little more. */
const ROWS_PER_FRAME = 250;
/** Typing searches after this pause; Enter searches at once. */
export const SEARCH_DELAY_MS = 300;
/** Text shown before a match that lies far into its line (what a long line's answer keeps). */
const LEAD = MATCH_LEAD;
/** Characters shown after a match: the row is one line, and a minified line is megabytes long. */
const TAIL = 2000;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

/** "12 results in 3 files", or "No results." */
export function summaryText(answer: SearchAnswer): string {
  if (answer.results.length === 0) return 'No results.';
  return `${plural(answer.results.length, 'result')} in ${plural(groupByFile(answer.results).length, 'file')}`;
}

export function cappedText(answer: SearchAnswer): string {
  return `Capped at ${answer.results.length.toLocaleString('en-US')} results — refine the search to see the rest.`;
}

/** The line with its match in a <mark>; a match far into the line is shown with what leads up to it. */
export function matchLine(match: SearchMatch): HTMLElement {
  const src = el('span', 'src');
  // Positions in `text`, which may start further into the line.
  const offset = match.textFrom ?? 0;
  const inLine = match.column - 1;
  const start = inLine - offset;
  const from = Math.max(0, (inLine > LEAD * 2 ? inLine - LEAD : 0) - offset);
  const text = match.text;
  if (from + offset > 0) src.append('…');
  if (start >= text.length) {
    src.append(text.slice(from, from + LEAD + TAIL));
    return src;
  }
  const end = Math.min(text.length, start + match.length);
  const mark = el('mark', 'match', text.slice(start, end));
  src.append(text.slice(from, start), mark, text.slice(end, end + TAIL));
  return src;
}

/**
 * Calls `update` now and after every change of the signals. Not an effect:
 * the panel outlives the pane effect that first renders it, which would
 * dispose effects made during its run.
 */
function watch(signals: readonly ReadonlySignal<unknown>[], update: () => void): void {
  update();
  for (const s of signals) s._subscribe(update);
}

interface Panel {
  root: HTMLElement;
  field: HTMLInputElement;
}

const panels = new WeakMap<AppModule, Panel>();

function toggle(label: string, title: string, value: SearchModule['regex'], rerun: () => void): HTMLButtonElement {
  const button = el('button', 'search-opt', label);
  button.type = 'button';
  button.title = title;
  watch([value], () => {
    button.setAttribute('aria-pressed', String(value.peek()));
    button.classList.toggle('on', value.peek());
  });
  button.addEventListener('click', () => {
    value.value = !value.peek();
    rerun();
  });
  return button;
}

function buildPanel(app: AppModule): Panel {
  const search = workbenchFor(app).search;
  const root = el('div', 'search-pane');
  const bar = el('div', 'search-bar');
  const field = el('input', 'filter search-field');
  field.id = 'search-query';
  field.placeholder = 'Search in files…';
  field.setAttribute('aria-label', 'Search in files');
  field.spellcheck = false;
  field.value = search.query.peek();
  const rerun = () => {
    if (search.query.peek() !== '') void search.run();
  };
  const options = el('div', 'search-opts');
  options.append(
    toggle('Aa', 'Match case', search.caseSensitive, rerun),
    toggle('.*', 'Use a regular expression', search.regex, rerun),
  );
  bar.append(field, options);
  const summary = el('div', 'search-summary');
  const list = el('div', 'search-results');
  list.tabIndex = 0;
  list.setAttribute('role', 'region');
  list.setAttribute('aria-label', 'Search results');
  root.append(bar, summary, list);

  let shown: SearchMatch[] = [];
  let active = -1;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const setActive = (index: number) => {
    list.querySelector('.search-hit.active')?.classList.remove('active');
    active = Math.max(0, Math.min(index, shown.length - 1));
    const row = list.querySelector<HTMLElement>(`.search-hit[data-index="${active}"]`);
    row?.classList.add('active');
    row?.scrollIntoView?.({ block: 'nearest' });
  };
  const openIndex = (index: number) => {
    const match = shown[index];
    if (!match) return;
    setActive(index);
    void search.open(match).then((opened) => {
      // Found to be commented on: the composer keeps the keyboard.
      if (opened) revealSelection(false);
    });
  };

  field.addEventListener('input', () => {
    search.query.value = field.value;
    clearTimeout(timer);
    timer = setTimeout(() => void search.run(), SEARCH_DELAY_MS);
  });
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      clearTimeout(timer);
      void search.run();
    } else if (event.key === 'ArrowDown' && shown.length > 0) {
      event.preventDefault();
      list.focus();
      setActive(0);
    } else if (event.key === 'Escape' && !event.isComposing) {
      event.preventDefault();
      handFocusBack(field.ownerDocument);
    }
  });
  list.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'ArrowUp' && active <= 0) field.focus();
      else setActive(active + (event.key === 'ArrowDown' ? 1 : -1));
    } else if (event.key === 'Enter' && active >= 0) {
      event.preventDefault();
      openIndex(active);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      field.focus();
    }
  });
  list.addEventListener('click', (event) => {
    const row = (event.target as Element).closest<HTMLElement>('[data-index]');
    if (row) openIndex(Number(row.dataset.index));
  });

  // The rows on screen stand for the first `drawn` lines of `shown`; a page
  // of a running search appends to that array, and only its rows are built.
  // While it runs, the first rows go in at once and later pages wait for the
  // next frame, so the first frame lays out one page, not every page that
  // arrived before it.
  let drawn = 0;
  let lastHead: { path: string; count: HTMLElement; matches: number } | null = null;
  const appendRows = (from: number, upTo = shown.length) => {
    const rows = document.createDocumentFragment();
    const end = Math.min(upTo, shown.length);
    for (let index = from; index < end; index++) {
      const match = shown[index];
      if (lastHead === null || lastHead.path !== match.path) {
        const cut = match.path.lastIndexOf('/');
        const head = el('div', 'search-file');
        head.title = match.path;
        head.dataset.index = String(index);
        head.append(el('span', 'nm', match.path.slice(cut + 1)));
        if (cut > 0) head.append(el('span', 'dir', match.path.slice(0, cut)));
        const count = el('span', 'count');
        head.append(count);
        rows.append(head);
        lastHead = { path: match.path, count, matches: 0 };
      }
      lastHead.matches += 1;
      lastHead.count.textContent = String(lastHead.matches);
      const row = el('div', 'search-hit');
      row.dataset.index = String(index);
      row.title = `${match.path}:${match.line}`;
      row.append(el('span', 'ln', String(match.line)), matchLine(match));
      rows.append(row);
    }
    drawn = end;
    return rows;
  };
  // After the next frame is painted: a frame's animation callbacks run before
  // its layout, so rows built there would hold that frame back.
  const afterPaint = (fn: () => void) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
    else setTimeout(fn, 0);
  };
  // It draws what is then left of whatever list is shown.
  let waiting = false;
  const drawLater = () => {
    if (waiting) return;
    waiting = true;
    afterPaint(() => {
      waiting = false;
      if (drawn >= shown.length) return;
      list.append(appendRows(drawn, drawn + ROWS_PER_FRAME));
      if (drawn < shown.length) drawLater();
    });
  };

  watch([search.answer, search.error, search.running], () => {
    const answer = search.answer.peek();
    const error = search.error.peek();
    const running = search.running.peek();
    summary.replaceChildren();
    summary.classList.toggle('error', error !== '');
    if (running) summary.textContent = 'Searching…';
    else if (error !== '') summary.textContent = error;
    else if (answer) {
      summary.append(el('span', '', summaryText(answer)));
      if (answer.capped) summary.append(el('div', 'search-capped', cappedText(answer)));
    }
    // A new search keeps the last one's rows until its first lines come.
    if (running && answer === null) return;
    const results = answer?.results ?? [];
    if (results !== shown) {
      shown = results as SearchMatch[];
      active = -1;
      lastHead = null;
      list.replaceChildren(appendRows(0, running ? ROWS_PER_FRAME : shown.length));
    } else if (!running && shown.length - drawn <= ROWS_PER_FRAME) {
      list.append(appendRows(drawn));
    }
    // More than a frame's worth left comes a frame's worth at a time, even
    // once the search ended: a capped search ends while its first rows paint.
    if (drawn < shown.length) drawLater();
  });

  return { root, field };
}

function panelFor(app: AppModule): Panel {
  let panel = panels.get(app);
  if (panel === undefined) {
    panel = buildPanel(app);
    panels.set(app, panel);
  }
  return panel;
}

/** The Search tab's pane renderer: puts the app's kept panel into the target. */
export function renderSearch(target: HTMLElement, app: AppModule): void {
  target.replaceChildren(panelFor(app).root);
}

/** Moves the keyboard into the search field, its text selected. */
export function focusSearchField(app: AppModule): void {
  const { field } = panelFor(app);
  field.focus();
  field.select();
}

/** Shows the Search tab with `text` searched for across the whole project, listed or not. */
export function searchProjectFor(app: AppModule, text: string): void {
  const search = workbenchFor(app).search;
  const { field } = panelFor(app);
  search.query.value = text;
  field.value = text;
  app.paneMode.value = 'search';
  field.focus();
  if (text !== '') void search.run();
}
