// The centre pane in Files mode: the open file with line numbers, colouring,
// comment marks, click/shift-click line selection and the inline composer.
// Header and placeholder go through `html`; the rows and the composer are
// plain DOM, since thousands of rows through the template tag cost too much.
import { html } from '../../runtime/html';
import { batch } from '../../runtime/signals';
import { EMPTY_STATE, highlightLine, type HighlightState } from '../highlight';
import type { AppModule } from '../state';
import type { LineRange } from '../types';

/** Rows built per render at most. */
export const MAX_SHOWN_LINES = 6000;
/** Above this many lines nothing is tokenised. */
export const MAX_COLOURED_LINES = 3000;
/** Characters of the snippet that go into a grounding query. */
export const GROUND_SNIPPET_CHARS = 400;

const HINT = 'Click a line to comment · Shift-click to extend';

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** "12" or "12–15". */
function span(range: LineRange): string {
  return range.start === range.end ? String(range.start) : `${range.start}–${range.end}`;
}

function placeholder(): DocumentFragment {
  return html`<div class="placeholder"><h2>Review, don't edit.</h2><p>Open a Glimra project (or click <b>Demo</b>), pick a file, then <b>click any line</b> to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on <b>Live handoff</b> so an agent can start fixing mid-review, then <b>Export</b> — <code>review.md</code> lands in the project root, machine files in <code>.glimra/review/</code>.</p></div>`;
}

function header(path: string, language: string, selection: LineRange | null): DocumentFragment {
  const info = selection
    ? html`<span class="sel-info">${`lines ${span(selection)} selected`}</span>`
    : html`<span class="hint">${HINT}</span>`;
  return html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span><div class="spacer"></div>${info}</div>`;
}

/** Per shown line (index = line number), how many comments of the file cover it. */
function commentCounts(app: AppModule, path: string, shown: number): number[] {
  const counts = new Array<number>(shown + 1).fill(0);
  for (const comment of app.review.commentsForFile(path)) {
    // Only shown lines matter, so a huge range costs no more than the file.
    const last = Math.min(comment.range.end, shown);
    for (let line = Math.max(comment.range.start, 1); line <= last; line++) counts[line] += 1;
  }
  return counts;
}

function composerMarkup(app: AppModule, range: LineRange): string {
  const label = range.start === range.end ? `line ${range.start}` : `lines ${span(range)}`;
  const options = app.review.SEVERITIES.map(
    (s) => `<option value="${escapeText(s.id)}"${s.id === 'should' ? ' selected' : ''}>${escapeText(s.label)}</option>`,
  ).join('');
  return (
    `<div class="ic-head">Comment on ${label}</div>` +
    `<div class="ic-row">` +
    `<select class="input ic-sev">${options}</select>` +
    `<input class="input ic-tags" placeholder="tags: security, orm" spellcheck="false">` +
    `</div>` +
    `<textarea class="input area ic-body" rows="3" placeholder="What should the agent fix or check here?"></textarea>` +
    `<div class="ic-actions">` +
    `<label class="ground-inline"><input type="checkbox" class="ic-ground" checked> ground with RAG</label>` +
    `<div class="spacer"></div>` +
    `<button type="button" class="btn small ic-cancel">Cancel</button>` +
    `<button type="button" class="btn small accent ic-add">Add comment</button>` +
    `</div>`
  );
}

function composer(app: AppModule, range: LineRange): HTMLDivElement {
  const box = document.createElement('div');
  box.className = 'inline-composer';
  box.innerHTML = composerMarkup(app, range);
  const severity = box.querySelector('select.ic-sev') as HTMLSelectElement;
  const tags = box.querySelector('input.ic-tags') as HTMLInputElement;
  const body = box.querySelector('textarea.ic-body') as HTMLTextAreaElement;
  const ground = box.querySelector('input.ic-ground') as HTMLInputElement;

  const close = () => {
    app.selection.value = null;
  };

  const add = () => {
    const text = body.value.trim();
    if (text === '') {
      body.focus();
      return;
    }
    const tagList = tags.value
      .split(',')
      .map((t) => t.trim())
      .filter((t) => t !== '');
    // One rebuild for the new comment and the closed composer.
    batch(() => {
      const comment = app.addCommentForSelection({ severity: severity.value, body: text, tags: tagList });
      if (comment && ground.checked) {
        void app.groundComment(comment.id, `${text}\n${comment.snippet.slice(0, GROUND_SNIPPET_CHARS)}`);
      }
      close();
    });
  };

  // Keep clicks in the composer away from the rows.
  box.addEventListener('click', (event) => event.stopPropagation());
  box.querySelector('.ic-add')?.addEventListener('click', add);
  box.querySelector('.ic-cancel')?.addEventListener('click', close);
  body.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      add();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  queueMicrotask(() => {
    if (body.isConnected) body.focus();
  });
  return box;
}

function selectLine(app: AppModule, line: number, extend: boolean): void {
  const current = app.selection.peek();
  app.selection.value =
    extend && current
      ? { start: Math.min(current.start, line), end: Math.max(current.start, line) }
      : { start: line, end: line };
}

export function renderCodeView(target: HTMLElement, app: AppModule): void {
  const path = app.currentPath.value;
  const lines = app.currentLines.value;
  const selection = app.selection.value;
  const language = app.currentLanguage();
  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const counts = path ? commentCounts(app, path, shown) : [];
  target.replaceChildren();

  if (!path) {
    target.append(placeholder());
    return;
  }
  target.append(header(path, language, selection));

  const block = document.createElement('div');
  block.className = 'code';
  const plain = lines.length > MAX_COLOURED_LINES;
  if (lines.length > MAX_SHOWN_LINES) {
    const banner = document.createElement('div');
    banner.className = 'code-banner';
    banner.textContent =
      `Large file: showing first ${MAX_SHOWN_LINES.toLocaleString()} of ${lines.length.toLocaleString()} lines. ` +
      'You can still comment on shown lines.';
    block.append(banner);
  }

  let state: HighlightState = EMPTY_STATE;
  for (let line = 1; line <= shown; line++) {
    const text = lines[line - 1];
    const count = counts[line];
    const row = document.createElement('div');
    row.className = 'cl';
    if (selection && line >= selection.start && line <= selection.end) row.classList.add('sel');
    if (count > 0) row.classList.add('has-comment');

    const number = document.createElement('span');
    number.className = 'ln';
    number.textContent = String(line);
    const mark = document.createElement('span');
    mark.className = 'cm';
    if (count > 0) {
      mark.textContent = '●';
      mark.title = `${count} comment(s)`;
    }
    const src = document.createElement('code');
    src.className = 'src';
    if (plain) {
      src.textContent = text === '' ? ' ' : text;
    } else {
      // The highlighter escapes everything it emits.
      const result = highlightLine(text, language, state);
      src.innerHTML = result.html;
      state = result.state;
    }
    row.append(number, mark, src);
    row.addEventListener('click', (event) => selectLine(app, line, event.shiftKey));
    block.append(row);
    if (selection && line === selection.end) block.append(composer(app, selection));
  }
  target.append(block);
}
