// The centre pane in Files mode: the open file with line numbers, colouring,
// comment marks, click/shift-click line selection and the inline composer.
//
// The view is built once per opened file (a change of its lines or language
// builds it again) and then changed in place: a selection change touches the
// rows entering or leaving the range, the composer and the header; a comment
// change touches the marks of the rows it covers. Only the rows near the
// viewport exist (see rows.ts). A row is a pure function of its line and the
// view's state (`rowClassName`, `buildRow`); `syncRow` brings one built row
// up to date. The markup of coloured lines is computed once per file, the
// highlighter state carried line to line, as far down as rows have been shown.
import { html } from '../../runtime/html';
import { batch, effect } from '../../runtime/signals';
import { EMPTY_STATE, highlightLine, type HighlightState } from '../highlight';
import type { AppModule } from '../state';
import type { LineRange, ReviewComment } from '../types';
import { baseLabel, changeHash, lineMarks, STATUS_LETTER, unifiedRows, viewedState, type ChangedFile, type UnifiedRow } from '../changes/model';
import { cursorSelection, stepCursor, type CursorAction } from '../cursor';
import { findMatches, firstMatchFrom, NO_MATCHES, stepMatch, type FindResult } from '../find';
import { announce, cursorText, selectionText } from './announce';
import { createFindBar, markRanges, type FindBar } from './findbar';
import { RowWindow } from './rows';
import { handFocusBack } from './focus-home';
import { fillRecent } from './recent';
import { pageRecent } from '../recent/page-recent';

import { MAX_SHOWN_LINES } from '../actions/navigate';
import { LONG_LINE_CHARS } from '../lines';

/** Rows shown at most. */
export { MAX_SHOWN_LINES };
/** Above this many lines nothing is tokenised. */
export const MAX_COLOURED_LINES = 3000;
export { LONG_LINE_CHARS };
/** Characters of the snippet that go into a grounding query. */
export const GROUND_SNIPPET_CHARS = 400;

const HINT = 'Click a line to comment · Shift-click to extend';
/** 12.5px at line height 1.55 (styles.css); replaced by the measured height of a built row. */
const ROW_HEIGHT = 19.375;
/** Columns of the line number and the marker, and the source's right padding (styles.css). */
const GUTTER_PX = 52 + 14 + 16;
const TAB_SIZE = 8;

// Explicit grouping: under the POSIX locale the default gives "6000".
const GROUPED = new Intl.NumberFormat(undefined, { useGrouping: true });

/** "12" or "12–15". */
function span(range: LineRange): string {
  return range.start === range.end ? String(range.start) : `${range.start}–${range.end}`;
}

/** The marker after a cut line: "… 2,296,717 more characters". */
export function moreCharsText(hidden: number): string {
  return `… ${GROUPED.format(hidden)} more characters`;
}

export function bannerText(total: number): string {
  return (
    `Large file: showing first ${GROUPED.format(MAX_SHOWN_LINES)} of ${GROUPED.format(total)} lines. ` +
    'You can still comment on shown lines.'
  );
}

function placeholder(app: AppModule): DocumentFragment {
  const fragment = html`<div class="placeholder"><h2>Review, don't edit.</h2><p>Open a Glimra project (or click <b>Demo</b>), pick a file, then <b>click any line</b> to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on <b>Live handoff</b> so an agent can start fixing mid-review, then <b>Export</b> — <code>review.md</code> lands in the project root, machine files in <code>.glimra/review/</code>.</p><section id="recent-reviews" class="recent-reviews" hidden></section></div>`;
  fillRecent(fragment.querySelector('#recent-reviews') as HTMLElement, app, pageRecent);
  return fragment;
}

function selectionInfo(selection: LineRange | null): HTMLElement {
  const fragment = selection
    ? html`<span class="sel-info">${`lines ${span(selection)} selected`}</span>`
    : html`<span class="hint">${HINT}</span>`;
  return fragment.firstElementChild as HTMLElement;
}

function header(path: string, language: string, info: HTMLElement, changeBar: HTMLElement): HTMLElement {
  const fragment = html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span>${changeBar}<div class="spacer"></div>${info}</div>`;
  return fragment.firstElementChild as HTMLElement;
}

/** The header's part for a changed file: status, old name, the old-lines toggle and the viewed mark. */
function changeBarOf(app: AppModule): HTMLElement {
  const bar = html`<span class="change-bar" hidden><span class="st"></span><span class="renamed"></span><button type="button" class="btn small old-toggle" title="Show the base's lines inline (o)">Show old lines</button><label class="viewed-mark" title="Mark viewed (v)"><input type="checkbox" class="viewed-box" /> <span class="viewed-text">Viewed</span></label></span>`
    .firstElementChild as HTMLElement;
  bar.addEventListener('click', (event) => {
    const target = event.target as Element;
    if (target.closest('.old-toggle')) app.changes.toggleOld();
    else if (target.closest('.viewed-box')) app.changes.toggleViewed(app.currentPath.peek() ?? '');
  });
  return bar;
}

/** A resolved comment counts in the upper half of a line's count, so its mark can be muted. */
const RESOLVED_UNIT = 0x10000;
const activeCount = (count: number) => count % RESOLVED_UNIT;

/** Per shown line (index = line number), how many comments of the file cover it (outdated ones none); resolved ones in units of RESOLVED_UNIT. */
export function commentCounts(
  comments: readonly ReviewComment[],
  shown: number,
  resolved: ReadonlySet<string> = new Set(),
): Uint32Array {
  const counts = new Uint32Array(shown + 1);
  for (const comment of comments) {
    // An outdated comment's lines are gone from the text: it marks nothing.
    if (comment.anchor === 'outdated') continue;
    const unit = resolved.has(comment.id) ? RESOLVED_UNIT : 1;
    // Only shown lines matter, so a huge range costs no more than the file.
    const last = Math.min(comment.range.end, shown);
    for (let line = Math.max(comment.range.start, 1); line <= last; line++) counts[line] += unit;
  }
  return counts;
}

/** Columns the widest of the view's shown lines takes, tabs expanded. */
function widestColumns(view: View): number {
  let widest = 0;
  for (let i = 0; i < view.shown; i++) {
    const line = view.lines[i];
    if (line.length <= widest) continue;
    const columns = lineColumns(line, LONG_LINE_CHARS, lineLength(view, i + 1));
    if (columns > widest) widest = columns;
  }
  return widest;
}

/** Columns a line of `length` characters takes as shown: tabs expanded; cut after `limit` characters, it ends with its marker. */
function lineColumns(line: string, limit: number, length = line.length): number {
  const end = Math.min(length, limit);
  let columns = end;
  if (line.includes('\t')) {
    columns = 0;
    for (let k = 0; k < end; k++) columns = line.charCodeAt(k) === 9 ? columns + TAB_SIZE - (columns % TAB_SIZE) : columns + 1;
  }
  return end < length ? columns + 2 + moreCharsText(length - end).length : columns;
}

/** Coloured markup per line, computed once and only as far down as asked. */
class Colouring {
  private readonly markup: string[] = [];
  /** The state each line starts from, by index. */
  private readonly before: HighlightState[] = [];
  private readonly heads = new Map<number, string>();
  private state: HighlightState = EMPTY_STATE;
  constructor(
    private readonly lines: readonly string[],
    private readonly language: string,
  ) {}

  /** Markup of line `n`'s first LONG_LINE_CHARS characters; the next line starts from what they leave. */
  line(n: number): string {
    while (this.markup.length < n) {
      const text = this.lines[this.markup.length];
      const head = text.length > LONG_LINE_CHARS ? text.slice(0, LONG_LINE_CHARS) : text;
      const result = highlightLine(head, this.language, this.state);
      this.before.push(this.state);
      this.markup.push(result.html);
      this.state = result.state;
    }
    return this.markup[n - 1];
  }

  /** Markup of line `n`'s first `chars` characters, coloured as the whole line colours them. */
  head(n: number, chars: number): string {
    this.line(n);
    let markup = this.heads.get(n);
    if (markup === undefined) {
      markup = highlightLine(this.lines[n - 1].slice(0, chars), this.language, this.before[n - 1]).html;
      this.heads.set(n, markup);
    }
    return markup;
  }
}

/** What a row shows, beside its line. */
export interface RowState {
  selection: LineRange | null;
  counts: Uint32Array;
  /** The line cursor's line. */
  cursor: number;
  /** The keyboard's selection, before the composer opens on it. */
  marked: LineRange | null;
  /** Lines added or modified since the base. */
  changed?: ReadonlyMap<number, 'add' | 'mod'>;
  /** Lines after which base lines were deleted (0: above the first). */
  deletedAfter?: ReadonlySet<number>;
}

function inRange(range: LineRange | null, line: number): boolean {
  return range !== null && line >= range.start && line <= range.end;
}

export function rowClassName(line: number, state: RowState): string {
  let name = 'cl';
  if (inRange(state.selection, line) || inRange(state.marked, line)) name += ' sel';
  if (state.cursor === line) name += ' cursor';
  const count = state.counts[line] ?? 0;
  if (activeCount(count) > 0) name += ' has-comment';
  else if (count > 0) name += ' has-resolved';
  const changed = state.changed?.get(line);
  if (changed !== undefined) name += changed === 'add' ? ' chg-add' : ' chg-mod';
  if (state.deletedAfter?.has(line)) name += ' chg-del';
  if (line === 1 && state.deletedAfter?.has(0)) name += ' chg-del-above';
  return name;
}

function syncMark(mark: HTMLElement, count: number): void {
  const text = count > 0 ? '●' : '';
  if (mark.textContent !== text) mark.textContent = text;
  if (count > 0) {
    const title = `${activeCount(count) + Math.floor(count / RESOLVED_UNIT)} comment(s)`;
    if (mark.title !== title) mark.title = title;
  } else if (mark.hasAttribute('title')) {
    mark.removeAttribute('title');
  }
}

interface View {
  app: AppModule;
  path: string;
  lines: readonly string[];
  /** While only the file's head is in: the line it stops in, and that line's whole length. */
  partial: { line: number; length: number } | null;
  language: string;
  shown: number;
  colouring: Colouring | null;
  state: RowState;
  comments: readonly ReviewComment[];
  /** The resolved comments the marks were drawn with. */
  resolvedKey: string;
  header: HTMLElement;
  info: HTMLElement;
  block: HTMLElement;
  window: RowWindow;
  /** Set by a click on a row, so the selection it makes is not scrolled to. */
  clicked: boolean;
  observer: ResizeObserver | null;
  /** Where Shift began a keyboard selection. */
  anchor: number | null;
  find: FindState | null;
  /** Long lines the reviewer asked to see whole. */
  whole: Set<number>;
  /** Cut lines are built to their cut (the pane was scrolled sideways near a head's end). */
  cutBuilt: boolean;
  /** With the base's lines inline: each window row, and each line's row. */
  unified: UnifiedRow[] | null;
  rowOfLine: Int32Array | null;
  /** The key of what the unified rows were made from. */
  unifiedKey: string;
  /** A deleted file's base text: shown, never commented on. */
  readOnly: boolean;
  changeBar: HTMLElement;
  changeKey: string;
}

interface FindState {
  bar: FindBar;
  /** What was last looked for, to look again over the whole text once it is in. */
  query: string;
  caseSensitive: boolean;
  result: FindResult;
  /** Index into the matches, or -1. */
  current: number;
}

const views = new WeakMap<HTMLElement, View>();

/** The window row of `line` (the same number unless old lines are shown). */
function rowIndex(view: View, line: number): number {
  return view.rowOfLine === null ? line : (view.rowOfLine[line] ?? 0);
}

/** The line a window row shows; 0 for a base line. */
function lineAt(view: View, index: number): number {
  if (view.unified === null) return index;
  const row = view.unified[index - 1];
  return row?.kind === 'new' ? row.line : 0;
}

/** Built rows of the file's own lines, by line. */
function* builtLines(view: View): Generator<[number, HTMLElement]> {
  for (const [index, row] of view.window.rows) {
    const line = lineAt(view, index);
    if (line > 0) yield [line, row];
  }
}

function buildOldRow(text: string): HTMLElement {
  const row = document.createElement('div');
  row.className = 'cl old-line';
  const number = document.createElement('span');
  number.className = 'ln';
  const mark = document.createElement('span');
  mark.className = 'cm';
  mark.textContent = '−';
  const src = document.createElement('code');
  src.className = 'src';
  src.textContent = text === '' ? ' ' : text;
  row.append(number, mark, src);
  return row;
}

/** The cursor's row is the current one for assistive technology. */
function syncCurrent(row: HTMLElement, isCursor: boolean): void {
  if (isCursor) {
    if (row.getAttribute('aria-current') !== 'true') row.setAttribute('aria-current', 'true');
  }
  else if (row.hasAttribute('aria-current')) row.removeAttribute('aria-current');
}

function buildRow(view: View, line: number): HTMLElement {
  const row = document.createElement('div');
  row.className = rowClassName(line, view.state);
  syncCurrent(row, line === view.state.cursor);
  const number = document.createElement('span');
  number.className = 'ln';
  number.textContent = String(line);
  const mark = document.createElement('span');
  mark.className = 'cm';
  syncMark(mark, view.state.counts[line]);
  const src = document.createElement('code');
  src.className = 'src';
  // The highlighter escapes everything it emits.
  fillSource(view, line, src);
  markFound(view, line, src);
  row.append(number, mark, src);
  return row;
}

/** Characters in line `line` of the file (its head may hold fewer). */
function lineLength(view: View, line: number): number {
  return view.partial?.line === line ? view.partial.length : view.lines[line - 1].length;
}

/** Characters of `line` that its row shows. */
function shownChars(view: View, line: number): number {
  const length = lineLength(view, line);
  return length > LONG_LINE_CHARS && !view.whole.has(line) ? LONG_LINE_CHARS : length;
}

/**
 * Characters of a cut line built while the reviewer has not scrolled far
 * sideways: several screens' worth. Laying out all ten thousand (with a
 * span per coloured token) costs a few frames, to build what is off screen;
 * the rest of the cut is held open by a gap of its width and built once
 * the pane scrolls near it, or a find match lies in it.
 */
export const CUT_HEAD_CHARS = 2_000;
/** How close (in characters) the view may scroll to a head's end before the cut lines are built to their cut. */
const CUT_HEAD_MARGIN = 500;

/** Characters of `line` that its row builds: what it shows, or a cut line's head. */
function builtChars(view: View, line: number): number {
  const shown = shownChars(view, line);
  if (view.cutBuilt || shown !== LONG_LINE_CHARS || shown === lineLength(view, line)) return shown;
  // A find match in the rest needs its text to be marked.
  const result = view.find?.result ?? NO_MATCHES;
  const at = result.byLine.get(line) ?? [];
  const inRest = at.some((i) => result.matches[i].start < shown && result.matches[i].end > CUT_HEAD_CHARS);
  return inRest ? shown : CUT_HEAD_CHARS;
}

/** Columns characters `from`…`to` of `text` take when the line's first `from` take `start` columns. */
function columnsBetween(text: string, from: number, to: number, start: number): number {
  if (!text.includes('\t')) return to - from;
  let columns = start;
  for (let k = from; k < to; k++) columns = text.charCodeAt(k) === 9 ? columns + TAB_SIZE - (columns % TAB_SIZE) : columns + 1;
  return columns - start;
}

/** The source cell as built: plain or coloured text, without find marks; a cut line ends with its marker. */
function fillSource(view: View, line: number, src: HTMLElement): void {
  const text = view.lines[line - 1];
  const shown = shownChars(view, line);
  const built = builtChars(view, line);
  if (view.colouring === null) {
    src.textContent = text === '' ? ' ' : built < text.length ? text.slice(0, built) : text;
  } else {
    src.innerHTML = built < shown ? view.colouring.head(line, built) : view.colouring.line(line);
    // Shown whole: the rest stays plain.
    if (shown > LONG_LINE_CHARS) src.append(text.slice(LONG_LINE_CHARS));
  }
  if (built < shown) {
    const gap = document.createElement('span');
    gap.className = 'cut-gap';
    gap.setAttribute('aria-hidden', 'true');
    gap.style.width = `${columnsBetween(text, built, shown, columnsBetween(text, 0, built, 0))}ch`;
    src.append(gap);
  }
  const length = lineLength(view, line);
  if (shown < length) {
    const more = document.createElement('button');
    more.type = 'button';
    more.className = 'more-chars';
    more.textContent = moreCharsText(length - shown);
    more.title = 'Show the whole line';
    src.append(more);
  }
}

function markFound(view: View, line: number, src: HTMLElement): void {
  const find = view.find;
  const at = find?.result.byLine.get(line);
  if (find === null || at === undefined) return;
  // Matches past a cut are counted and reached, but have no text to mark.
  const limit = builtChars(view, line);
  const ranges = [];
  for (const i of at) {
    const { start, end } = find.result.matches[i];
    if (start < limit) ranges.push({ start, end: Math.min(end, limit), current: i === find.current });
  }
  markRanges(src, ranges);
}

/** Shows long line `line` whole, saying so while it lays out; false when it is not cut. */
function showWholeLine(view: View, line: number): boolean {
  if (line < 1 || line > view.shown || shownChars(view, line) === lineLength(view, line)) return false;
  // The rest of a line the head stops in is not in yet.
  if (view.partial?.line === line) return false;
  view.whole.add(line);
  const length = view.lines[line - 1].length;
  const status = view.app.statusMsg;
  status.value = `Showing the whole of line ${line} (${GROUPED.format(length)} characters)…`;
  refreshFound(view, line);
  view.window.setMinWidth(`calc(${GUTTER_PX}px + ${Math.max(widestColumns(view), lineColumns(view.lines[line - 1], Infinity))}ch)`);
  const note = status.peek();
  // Said again once the line is laid out and painted.
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (status.peek() === note) status.value = `Line ${line} is shown whole.`;
    }),
  );
  return true;
}

/** Once the pane scrolls sideways near the end of a cut line's head, every cut line is built to its cut. */
function buildCutsNear(view: View): void {
  if (view.cutBuilt || view.block.scrollLeft === 0) return;
  const columns = widestColumns(view);
  if (columns <= CUT_HEAD_CHARS) return;
  // The pane is as wide as its widest line, so its width gives a column's.
  const columnPx = (view.block.scrollWidth - GUTTER_PX) / columns;
  const reach = view.block.scrollLeft + view.block.clientWidth - GUTTER_PX;
  if (!(columnPx > 0) || reach < (CUT_HEAD_CHARS - CUT_HEAD_MARGIN) * columnPx) return;
  view.cutBuilt = true;
  for (const [line] of builtLines(view)) {
    if (shownChars(view, line) === LONG_LINE_CHARS && lineLength(view, line) > LONG_LINE_CHARS) refreshFound(view, line);
  }
}

/** Re-marks a built row's source after the find state changed. */
function refreshFound(view: View, line: number): void {
  const row = view.window.rows.get(rowIndex(view, line));
  if (row === undefined) return;
  const src = row.children[2] as HTMLElement;
  fillSource(view, line, src);
  markFound(view, line, src);
}

/** Brings a built row's classes and marker up to date with the view's state. */
function syncRow(view: View, line: number, row: HTMLElement): void {
  const name = rowClassName(line, view.state);
  if (row.className !== name) row.className = name;
  syncCurrent(row, line === view.state.cursor);
  syncMark(row.children[1] as HTMLElement, view.state.counts[line]);
}

/**
 * What the reviewer typed into the composer and has neither added nor
 * cancelled: a composer built again (the range extended, another line
 * clicked, a jump, a trip to the Plans view) starts from it.
 */
interface ComposerDraft {
  body: string;
  tags: string;
  severity: string;
  ground: boolean;
}

const composerDrafts = new WeakMap<AppModule, ComposerDraft>();
const watchedSessions = new WeakSet<AppModule>();

function forgetDraftOnNewFolder(app: AppModule): void {
  if (watchedSessions.has(app)) return;
  watchedSessions.add(app);
  // Typed text belongs to the folder it was typed in.
  app.sessions.onBegin(() => composerDrafts.delete(app));
}

function composer(app: AppModule, range: LineRange): { box: HTMLDivElement; body: HTMLTextAreaElement } {
  forgetDraftOnNewFolder(app);
  const label = range.start === range.end ? `line ${range.start}` : `lines ${span(range)}`;
  const options = app.review.SEVERITIES.map(
    (s) => html`<option value=${s.id} ?selected=${s.id === 'should'}>${s.label}</option>`,
  );
  // The head names the group and, with each field's own word, every field.
  // One composer at a time: its range makes its ids.
  const head = `composer-${range.start}-${range.end}`;
  const box = html`<div class="inline-composer" role="group" aria-labelledby=${head}>
    <div class="ic-head" id=${head}>Comment on ${label}</div>
    <div class="ic-row">
      <select class="input ic-sev" id=${`${head}-sev`} aria-labelledby=${`${head} ${head}-sev`} aria-label="severity">${options}</select>
      <input class="input ic-tags" id=${`${head}-tags`} placeholder="tags: security, orm" spellcheck="false" aria-labelledby=${`${head} ${head}-tags`} aria-label="tags" />
    </div>
    <textarea class="input area ic-body" rows="3" placeholder="What should the agent fix or check here?" aria-labelledby=${head}></textarea>
    <div class="ic-actions">
      <label class="ground-inline"><input type="checkbox" class="ic-ground" checked /> ground with RAG</label>
      <div class="spacer"></div>
      <button type="button" class="btn small ic-cancel">Cancel</button>
      <button type="button" class="btn small accent ic-add">Add comment</button>
    </div>
  </div>`.firstElementChild as HTMLDivElement;
  const severity = box.querySelector('select.ic-sev') as HTMLSelectElement;
  const tags = box.querySelector('input.ic-tags') as HTMLInputElement;
  const body = box.querySelector('textarea.ic-body') as HTMLTextAreaElement;
  const ground = box.querySelector('input.ic-ground') as HTMLInputElement;
  const addButton = box.querySelector('.ic-add');
  const cancelButton = box.querySelector('.ic-cancel');

  const kept = composerDrafts.get(app);
  if (kept !== undefined) {
    body.value = kept.body;
    tags.value = kept.tags;
    severity.value = kept.severity;
    ground.checked = kept.ground;
  }
  const keep = () => {
    composerDrafts.set(app, { body: body.value, tags: tags.value, severity: severity.value, ground: ground.checked });
  };
  box.addEventListener('input', keep);
  box.addEventListener('change', keep);

  const close = () => {
    composerDrafts.delete(app);
    app.selection.value = null;
  };

  const add = () => {
    const text = body.value.trim();
    if (text === '') {
      body.focus();
      return;
    }
    // The snippet quotes whole lines: a comment made while the file shows
    // only its head is added once the rest is in (a moment later).
    if (partialOf(app, app.currentLines.peek(), 'peek') !== null) {
      const stop = effect(() => {
        if (partialOf(app, app.currentLines.value) !== null) return;
        queueMicrotask(() => {
          stop();
          if (box.isConnected) add();
        });
      });
      return;
    }
    const tagList = tags.value
      .split(',')
      .map((t) => t.trim())
      .filter((t) => t !== '');
    // One update for the new comment and the closed composer.
    batch(() => {
      const comment = app.addCommentForSelection({ severity: severity.value, body: text, tags: tagList });
      if (comment && ground.checked) {
        void app.groundComment(comment.id, `${text}\n${comment.snippet.slice(0, GROUND_SNIPPET_CHARS)}`);
      }
      close();
    });
  };

  // One listener for the whole composer; its clicks never reach the rows.
  box.addEventListener('click', (event) => {
    event.stopPropagation();
    const button = (event.target as Element).closest('button');
    if (button === addButton) add();
    else if (button === cancelButton) close();
  });
  body.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      add();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      const block = box.closest<HTMLElement>('.code');
      close();
      handFocusBack(body.ownerDocument, block?.isConnected ? block : undefined);
    }
  });
  return { box, body };
}

function selectLine(app: AppModule, line: number, extend: boolean): void {
  const current = app.selection.peek();
  app.selection.value =
    extend && current
      ? { start: Math.min(current.start, line), end: Math.max(current.start, line) }
      : { start: line, end: line };
}

function sameRange(a: LineRange | null, b: LineRange | null): boolean {
  return a === b || (a !== null && b !== null && a.start === b.start && a.end === b.end);
}

function build(
  target: HTMLElement,
  app: AppModule,
  path: string,
  lines: readonly string[],
  partial: View['partial'],
  language: string,
  layout: Layout,
): View {
  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const info = selectionInfo(null);
  const block = document.createElement('div');
  block.className = 'code';
  // One stop in the tab order for the whole file; the line cursor is the
  // row marked aria-current, and its moves are read out (announce.ts).
  block.tabIndex = 0;
  block.setAttribute('role', 'region');
  block.setAttribute('aria-label', `${path}, ${lines.length} ${lines.length === 1 ? 'line' : 'lines'}`);
  if (layout.banner !== '') {
    const banner = document.createElement('div');
    banner.className = 'code-banner deleted-banner';
    banner.textContent = layout.banner;
    block.append(banner);
  }
  // Old lines inline only where the file is shown whole.
  const unified = layout.unified !== null && lines.length <= MAX_SHOWN_LINES ? layout.unified : null;
  let rowOfLine: Int32Array | null = null;
  if (unified !== null) {
    rowOfLine = new Int32Array(shown + 2);
    unified.forEach((row, i) => {
      if (row.kind === 'new') rowOfLine![row.line] = i + 1;
    });
  }
  if (lines.length > MAX_SHOWN_LINES) {
    const banner = document.createElement('div');
    banner.className = 'code-banner';
    banner.textContent = bannerText(lines.length);
    block.append(banner);
  }
  const changeBar = changeBarOf(app);
  const head = header(path, language, info, changeBar);
  target.replaceChildren(head, block);

  // Rows are built only from update() on, once `view` exists.
  const rowWindow = new RowWindow({
    scroller: block,
    parent: block,
    count: unified === null ? shown : unified.length,
    build: (index) => {
      const row = unified?.[index - 1];
      return row?.kind === 'old' ? buildOldRow(row.text) : buildRow(view, row?.line ?? index);
    },
    rowHeight: ROW_HEIGHT,
  });
  const view: View = {
    app,
    path,
    lines,
    partial,
    language,
    shown,
    colouring: lines.length > MAX_COLOURED_LINES ? null : new Colouring(lines, language),
    state: { selection: null, counts: new Uint32Array(shown + 1), cursor: 1, marked: null },
    comments: [],
    resolvedKey: '',
    header: head,
    info,
    block,
    window: rowWindow,
    clicked: false,
    observer: null,
    anchor: null,
    find: null,
    whole: new Set(),
    cutBuilt: false,
    unified,
    rowOfLine,
    unifiedKey: layout.key,
    readOnly: layout.readOnly,
    changeBar,
    changeKey: '',
  };
  view.window.setMinWidth(`calc(${GUTTER_PX}px + ${widestColumns(view)}ch)`);

  // One listener for every row.
  block.addEventListener('click', (event) => {
    const row = (event.target as Element).closest('.cl');
    if (row === null || row.parentNode !== block || view.readOnly) return;
    const line = lineAt(view, view.window.indexOf(row));
    if (line === 0) return;
    // The marker of a cut line shows the rest; it selects nothing.
    if ((event.target as Element).closest('.more-chars') !== null) {
      showWholeLine(view, line);
      return;
    }
    view.clicked = true;
    try {
      selectLine(app, line, (event as MouseEvent).shiftKey);
    } finally {
      view.clicked = false;
    }
  });
  block.addEventListener(
    'scroll',
    () => {
      buildCutsNear(view);
      view.window.update();
    },
    { passive: true },
  );
  if (typeof ResizeObserver !== 'undefined') {
    view.observer = new ResizeObserver(() => view.window.update());
    view.observer.observe(block);
  }
  view.window.update();
  return view;
}

function setComments(view: View, comments: readonly ReviewComment[], resolved: ReadonlySet<string>): void {
  const resolvedKey = [...resolved].join(' ');
  if (comments === view.comments && resolvedKey === view.resolvedKey) return;
  view.comments = comments;
  view.resolvedKey = resolvedKey;
  const counts = commentCounts(comments, view.shown, resolved);
  const before = view.state.counts;
  view.state = { ...view.state, counts };
  for (const [line, row] of builtLines(view)) if (before[line] !== counts[line]) syncRow(view, line, row);
}

function setSelection(view: View, selection: LineRange | null): void {
  const before = view.state.selection;
  if (sameRange(before, selection)) return;
  const oldCursor = view.state.cursor;
  const oldMarked = view.state.marked;
  // A selection made elsewhere (a click, a jump, a search result) brings the cursor along.
  const cursor = selection !== null && !inRange(selection, oldCursor) ? Math.min(selection.start, view.shown) : oldCursor;
  const marked = selection !== null ? null : oldMarked;
  if (selection !== null) view.anchor = null;
  view.state = { ...view.state, selection, cursor, marked };
  view.window.pin(rowIndex(view, cursor));
  if (selection !== null) announce(selectionText(selection));
  for (const [line, row] of builtLines(view)) {
    const was = inRange(before, line) || inRange(oldMarked, line);
    const now = inRange(selection, line) || inRange(marked, line);
    if (was !== now || line === oldCursor || line === cursor) syncRow(view, line, row);
  }
  showInfo(view);

  const end = selection?.end ?? 0;
  if (selection === null || end > view.shown) {
    // A composer closed from its own fields hands the keys back to the code.
    const hadFocus = view.block.querySelector('.inline-composer')?.contains(document.activeElement) ?? false;
    view.window.setExtra(null, null);
    if (hadFocus) view.block.focus({ preventScroll: true });
    return;
  }
  const { box, body } = composer(view.app, selection);
  view.window.setExtra(rowIndex(view, end), box);
  // A selection made elsewhere (a comment card's jump) is scrolled to first.
  const reveal = !view.clicked;
  queueMicrotask(() => {
    if (!body.isConnected) return;
    if (reveal) view.window.reveal(rowIndex(view, selection.start), rowIndex(view, end));
    body.focus({ preventScroll: reveal });
  });
}

function showInfo(view: View): void {
  const info = selectionInfo(view.state.marked ?? view.state.selection);
  view.info.replaceWith(info);
  view.info = info;
}

/** Moves the cursor and the keyboard's selection, touching only the rows whose state changes. */
function setCursor(view: View, cursor: number, marked: LineRange | null): void {
  const before = view.state;
  if (before.cursor === cursor && sameRange(before.marked, marked)) return;
  view.state = { ...before, cursor, marked };
  view.window.pin(rowIndex(view, cursor));
  const touch = (line: number) => {
    const row = view.window.rows.get(rowIndex(view, line));
    if (row !== undefined) syncRow(view, line, row);
  };
  touch(before.cursor);
  if (cursor !== before.cursor) touch(cursor);
  if (!sameRange(before.marked, marked)) {
    // Only the lines that enter or leave the keyboard's selection.
    const lo = Math.min(before.marked?.start ?? cursor, marked?.start ?? cursor);
    const hi = Math.max(before.marked?.end ?? cursor, marked?.end ?? cursor);
    for (let line = lo; line <= hi; line++) {
      if (inRange(before.marked, line) !== inRange(marked, line) && line !== cursor && line !== before.cursor) touch(line);
    }
    showInfo(view);
  }
}

function composerIsEmpty(view: View): boolean {
  const body = view.block.querySelector<HTMLTextAreaElement>('.inline-composer textarea');
  return body === null || body.value.trim() === '';
}

/**
 * Runs a code-view key action on the open file; false when no file is shown.
 * The cursor is scrolled into view as it moves, building its row if needed.
 */
export function codeKey(target: HTMLElement, action: CursorAction): boolean {
  const view = views.get(target);
  if (view === undefined || view.shown === 0) return false;
  const step = stepCursor({ cursor: view.state.cursor, anchor: view.anchor }, action, view.shown, view.window.pageRows());
  view.anchor = step.state.anchor;
  if (step.compose !== null && view.readOnly) return true;
  if (step.compose !== null) {
    setCursor(view, step.state.cursor, null);
    view.app.selection.value = step.compose;
    return true;
  }
  // Esc also closes a composer that holds no text; typed text is never dropped by a key.
  if (action === 'clearSelection' && view.state.marked === null && view.app.selection.peek() !== null && composerIsEmpty(view)) {
    view.app.selection.value = null;
  }
  // Read before the rows change, while the last frame's layout is still valid.
  const shown = isRowVisible(view, step.state.cursor);
  const marked = cursorSelection(step.state);
  const moved = step.state.cursor !== view.state.cursor || !sameRange(marked, view.state.marked);
  setCursor(view, step.state.cursor, marked);
  if (!shown) view.window.reveal(rowIndex(view, step.state.cursor));
  if (moved) {
    const line = step.state.cursor;
    announce(marked !== null ? selectionText(marked) : cursorText(line, view.shown, view.lines[line - 1]));
  }
  return true;
}

function isRowVisible(view: View, line: number): boolean {
  const row = view.window.rows.get(rowIndex(view, line));
  if (row === undefined) return false;
  const box = view.block.getBoundingClientRect();
  const at = row.getBoundingClientRect();
  return box.height > 0 && at.top >= box.top && at.bottom <= box.bottom;
}

function setFind(view: View, result: FindResult, current: number): void {
  const find = view.find;
  if (find === null) return;
  const before = find.result;
  const beforeCurrent = find.current;
  find.result = result;
  find.current = current;
  if (before === result) {
    // Only the current match moved: the rows of the two lines that hold it.
    const lines = new Set<number>();
    if (beforeCurrent >= 0) lines.add(result.matches[beforeCurrent].line);
    if (current >= 0) lines.add(result.matches[current].line);
    for (const line of lines) refreshFound(view, line);
  } else {
    for (const [line] of builtLines(view)) {
      if (before.byLine.has(line) || result.byLine.has(line)) refreshFound(view, line);
    }
  }
  find.bar.setCount(current, result.matches.length);
}

/** Shows match `index`: the cursor goes to its line, which is scrolled into view. */
function goToMatch(view: View, index: number): void {
  const find = view.find;
  if (find === null || index < 0) return;
  view.anchor = null;
  const match = find.result.matches[index];
  const line = match.line;
  // A match past a cut: the line is shown whole to show it.
  if (match.end > shownChars(view, line)) showWholeLine(view, line);
  setCursor(view, line, null);
  view.window.reveal(rowIndex(view, line));
  setFind(view, find.result, index);
}

/** Opens the find bar above the code (or focuses it), with the field's text selected. */
export function openFind(target: HTMLElement): boolean {
  const view = views.get(target);
  if (view === undefined) return false;
  if (view.find === null) {
    const bar = createFindBar({
      onQuery: (query, caseSensitive) => {
        if (view.find !== null) Object.assign(view.find, { query, caseSensitive });
        const result = findMatches(view.lines, view.shown, query, caseSensitive);
        const first = firstMatchFrom(result.matches, view.state.cursor);
        setFind(view, result, -1);
        goToMatch(view, first);
      },
      onStep: (dir) => {
        const find = view.find;
        if (find === null) return;
        goToMatch(view, stepMatch(find.result.matches, find.current, dir, view.state.cursor));
      },
      onClose: () => closeFind(view),
    });
    view.find = { bar, query: '', caseSensitive: false, result: NO_MATCHES, current: -1 };
    target.insertBefore(bar.el, view.block);
  }
  view.find.bar.field.focus();
  view.find.bar.field.select();
  return true;
}

function closeFind(view: View): void {
  const find = view.find;
  if (find === null) return;
  setFind(view, NO_MATCHES, -1);
  view.find = null;
  const hadFocus = find.bar.el.contains(document.activeElement);
  find.bar.el.remove();
  // Keys go back to where the reviewer was.
  if (hadFocus) handFocusBack(document);
}

/** How the changes since the base shape a file's view. */
interface Layout {
  unified: UnifiedRow[] | null;
  /** What `unified` was made from: a different key builds the view anew. */
  key: string;
  banner: string;
  readOnly: boolean;
}

function layoutOf(app: AppModule, path: string | null, lines: readonly string[]): { layout: Layout; change: ChangedFile | null } {
  const change = path === null ? null : (app.changes.byPath.value.get(path) ?? null);
  const none = { layout: { unified: null, key: '', banner: '', readOnly: false }, change };
  if (path === null || change === null) return none;
  const base = app.changes.answer.value?.base;
  if (change.status === 'deleted') {
    const label = base ? baseLabel(base) : 'the base';
    return { layout: { unified: null, key: 'deleted', banner: `Deleted since ${label}`, readOnly: true }, change };
  }
  if (!app.changes.showOld.value || change.binary) return none;
  const old = app.changes.oldLines.value;
  if (old === null || old.path !== path || old.base !== app.changes.base.value) {
    // Asked for outside the render: the answer writes a signal.
    queueMicrotask(() => app.changes.wantOld(path));
    return none;
  }
  const unified = unifiedRows(Math.min(lines.length, MAX_SHOWN_LINES), change.hunks, old.lines ?? []);
  return { layout: { unified, key: `old:${changeHash(change)}:${lines.length}`, banner: '', readOnly: false }, change };
}

/** The header's change part and the gutter's marks, kept in place. */
function syncChange(view: View, app: AppModule, change: ChangedFile | null): void {
  const marks = app.changes.viewed.value;
  const state = change === null ? '' : viewedState(change, marks);
  const key = change === null ? '' : `${changeHash(change)}:${state}:${app.changes.showOld.value}`;
  if (key === view.changeKey) return;
  view.changeKey = key;
  const bar = view.changeBar;
  bar.hidden = change === null;
  const { kinds, deletedAfter } = lineMarks(change?.status === 'deleted' ? [] : (change?.hunks ?? []));
  view.state = { ...view.state, changed: kinds, deletedAfter };
  for (const [line, row] of builtLines(view)) syncRow(view, line, row);
  if (change === null) return;
  const letter = STATUS_LETTER[change.status];
  const status = bar.querySelector('.st') as HTMLElement;
  status.textContent = letter;
  status.className = `st st-${letter}`;
  status.title = change.status;
  (bar.querySelector('.renamed') as HTMLElement).textContent = change.oldPath ? `renamed from ${change.oldPath}` : '';
  const toggle = bar.querySelector('.old-toggle') as HTMLButtonElement;
  toggle.hidden = change.status === 'deleted' || change.binary;
  toggle.textContent = app.changes.showOld.value ? 'Hide old lines' : 'Show old lines';
  toggle.setAttribute('aria-pressed', String(app.changes.showOld.value));
  (bar.querySelector('.viewed-box') as HTMLInputElement).checked = state === 'viewed';
  (bar.querySelector('.viewed-text') as HTMLElement).textContent = state === 'changed' ? 'changed since viewed' : 'Viewed';
}

/** The open file's head, when that is what `lines` holds. */
function partialOf(app: AppModule, lines: readonly string[], read: 'value' | 'peek' = 'value'): View['partial'] {
  const partial = read === 'value' ? app.partialText.value : app.partialText.peek();
  return partial !== null && partial.lines === lines ? { line: partial.line, length: partial.length } : null;
}

/**
 * The whole text of a file shown from its head: the same lines, laid out
 * the same, so the built rows only get their text (and find its matches).
 */
function takeWholeText(view: View, lines: readonly string[]): void {
  const head = view.partial;
  view.lines = lines;
  view.partial = null;
  if (view.colouring !== null) view.colouring = new Colouring(lines, view.language);
  const find = view.find;
  const finding = find !== null && find.query !== '';
  if (finding) {
    find.result = findMatches(lines, view.shown, find.query, find.caseSensitive);
    find.current = -1;
    find.bar.setCount(-1, find.result.matches.length);
  }
  // Rows of the head's lines already show what the whole text does: only
  // the rest is built again (all of them when find may mark more).
  const from = head === null ? 1 : head.length > 0 ? head.line + 1 : head.line;
  for (const [line] of builtLines(view)) if (finding || line >= from) refreshFound(view, line);
  view.window.setMinWidth(`calc(${GUTTER_PX}px + ${widestColumns(view)}ch)`);
}

export function renderCodeView(target: HTMLElement, app: AppModule): void {
  const path = app.currentPath.value;
  const lines = app.currentLines.value;
  const partial = partialOf(app, lines);
  const selection = app.selection.value;
  const language = app.currentLanguage();
  const comments = path ? app.review.commentsForFile(path) : [];
  const { layout, change } = layoutOf(app, path, lines);

  let view = views.get(target);
  const current =
    view !== undefined &&
    view.path === path &&
    (view.lines === lines || (view.partial !== null && partial === null && view.lines.length === lines.length)) &&
    view.language === language &&
    view.unifiedKey === layout.key &&
    view.header.parentNode === target &&
    view.block.parentNode === target;
  if (!current) {
    view?.observer?.disconnect();
    views.delete(target);
    view = undefined;
  }
  if (!path) {
    target.replaceChildren(placeholder(app));
    return;
  }
  if (view === undefined) {
    view = build(target, app, path, lines, partial, language, layout);
    views.set(target, view);
  } else if (view.lines !== lines) {
    takeWholeText(view, lines);
  }
  syncChange(view, app, change);
  setComments(view, comments, new Set(comments.filter((c) => app.threads.stateOf(c.id) === 'resolved').map((c) => c.id)));
  setSelection(view, selection);
}

/** Shows the cursor line whole when it is cut; false when no file is open or the line is not cut. */
export function showCursorLineWhole(target: HTMLElement): boolean {
  const view = views.get(target);
  return view !== undefined && showWholeLine(view, view.state.cursor);
}

/** Scrolls line `line` of the open file into view (building its row); false when it is not shown. */
export function revealLine(target: HTMLElement, line: number): boolean {
  const view = views.get(target);
  if (view === undefined || line < 1 || line > view.shown) return false;
  view.window.reveal(rowIndex(view, line));
  return true;
}

/** The row element of `line`, if it is built. */
export function rowOf(target: HTMLElement, line: number): HTMLElement | undefined {
  const view = views.get(target);
  return view === undefined ? undefined : view.window.rows.get(rowIndex(view, line));
}
