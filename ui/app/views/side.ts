// The right-hand pane: the live-handoff strip, the review's comment cards and
// the dev-server audit card with its code search. Everything goes through
// `html`, so comment bodies, paths and hits land as text.
import { html } from '../../runtime/html';
import { countOf, sortedComments } from '../review';
import type { AppModule } from '../state';
import type { AuditSnapshot, ReviewComment } from '../types';

/** Hits shown per search; the server is asked for more. */
export const MAX_HITS = 12;
/** Characters of the snippet that go into a grounding query. */
export const GROUND_SNIPPET_CHARS = 400;

// A map, not an object: a status such as "toString" must not find a prototype member.
const STATE_CLASS: ReadonlyMap<string, string> = new Map([
  ['connected', 'ok'],
  ['connecting', 'warn'],
  ['error', 'bad'],
  ['disconnected', 'muted'],
]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** "…/" and the last two segments when a path has more than two. */
export function shortPath(path: string): string {
  const segments = path.split('/');
  return segments.length > 2 ? `…/${segments.slice(-2).join('/')}` : path;
}

/** Pending count only; applied migrations are left to the bundle. */
export function paneMigrationSummary(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (!isRecord(value)) return String(value);
  const pending = value['pending'];
  if (pending === null || pending === undefined) return 'present';
  return `${isRecord(pending) ? countOf(pending) : String(pending)} pending`;
}

/** Two decimals, halves upward, shortest form. */
export function hitScore(score: unknown): string {
  return String(Math.round(Number(score) * 100) / 100);
}

/** The first non-empty of `path`, `file`, `source`; "" when none. */
export function hitPath(hit: unknown): string {
  if (!isRecord(hit)) return '';
  for (const key of ['path', 'file', 'source']) {
    const value = hit[key];
    if (value !== undefined && value !== null && value !== '') return String(value);
  }
  return '';
}

function groundQuery(comment: ReviewComment): string {
  return `${comment.body}\n${comment.snippet.slice(0, GROUND_SNIPPET_CHARS)}`;
}

function liveStrip(on: boolean): DocumentFragment {
  const text = on
    ? html`<span>Live handoff <b>on</b> — comments stream to <code>.glimra/review/live.jsonl</code></span>`
    : html`<span class="muted">Live handoff off — comments ship only on Export.</span>`;
  return html`<div class=${on ? 'live-strip on' : 'live-strip'}><span class="dot"></span>${text}</div>`;
}

function commentCard(app: AppModule, comment: ReviewComment): DocumentFragment {
  const { start, end } = comment.range;
  const where = start === end ? `L${start}` : `L${start}–${end}`;
  const jump = () => {
    const settle = () => {
      app.selection.value = { start, end };
    };
    void app.openFile(comment.file).then(settle, settle);
  };
  const remove = () => app.review.removeComment(comment.id);
  const ground = () => void app.groundComment(comment.id, groundQuery(comment));
  const tags =
    comment.tags.length > 0
      ? html`<div class="c-tags">${comment.tags.map((tag) => html`<span class="tag-chip">${tag}</span>`)}</div>`
      : null;
  const grounding =
    comment.ragContext.length > 0
      ? html`<div class="c-ground">${`✓ ${comment.ragContext.length} grounded snippet(s)`}</div>`
      : html`<button type="button" class="link-btn" @click=${ground}>ground with RAG</button>`;
  return html`<div class=${`comment sev-${comment.severity}`}>
    <div class="c-head">
      <span class="c-file" title=${comment.file}>${shortPath(comment.file)}</span>
      <span class="c-where">${where}</span>
      <div class="spacer"></div>
      <button type="button" class="icon-btn" title="Open file at line" @click=${jump}>↳</button>
      <button type="button" class="icon-btn danger" title="Remove" @click=${remove}>✕</button>
    </div>
    <div class="c-body">${comment.body}</div>
    ${tags}
    ${grounding}
  </div>`;
}

function commentsCard(app: AppModule, comments: readonly ReviewComment[]): DocumentFragment {
  const list =
    comments.length === 0
      ? html`<div class="muted">No comments yet.</div>`
      : sortedComments(comments).map((c) => commentCard(app, c));
  return html`<div class="card grow">
    <div class="card-title">Review comments <span class="count">${comments.length}</span></div>
    <div id="comment-list" class="comment-list">${list}</div>
  </div>`;
}

function muted(text: string): DocumentFragment {
  return html`<div class="muted">${text}</div>`;
}

function hitRow(app: AppModule, hit: unknown): DocumentFragment {
  const path = hitPath(hit);
  const score = isRecord(hit) ? hit['score'] : undefined;
  const open = () => {
    if (path !== '') void app.openFile(path.replace(/^\.\//, ''));
  };
  const scoreSpan = score === null || score === undefined ? null : html`<span class="hit-score">${hitScore(score)}</span>`;
  return html`<div class="hit" title=${path} @click=${open}><span class="hit-path">${shortPath(path)}</span>${scoreSpan}</div>`;
}

async function runSearch(app: AppModule, doc: Document): Promise<void> {
  const field = doc.getElementById('mcp-q') as HTMLInputElement | null;
  const results = doc.getElementById('mcp-results');
  const query = field?.value.trim() ?? '';
  if (query === '' || !results) return;
  results.replaceChildren(muted('Searching…'));
  // mcpSearch reports its own failures; a rejection still must not leave "Searching…".
  const found = await app.mcpSearch(query).catch(() => null);
  // Writes into the element this search started with, even if the pane was rebuilt since.
  results.replaceChildren();
  if (!Array.isArray(found) || found.length === 0) {
    results.append(muted('No results (or not connected).'));
    return;
  }
  results.append(...found.slice(0, MAX_HITS).map((hit) => hitRow(app, hit)));
}

function auditCard(app: AppModule, doc: Document, audit: AuditSnapshot | null, status: string): DocumentFragment {
  const facts = audit
    ? html`<ul class="audit-facts"><li>Routes: <b>${countOf(audit.routes)}</b></li><li>ORM models: <b>${countOf(audit.orm)}</b></li><li>Migrations: <b>${paneMigrationSummary(audit.migrations)}</b></li></ul>`
    : html`<div class="muted">Connect + Audit to snapshot routes, ORM and migrations from <code>/__dev/mcp</code>.</div>`;
  const search = () => void runSearch(app, doc);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      search();
    }
  };
  return html`<div class="card">
    <div class="card-title">Live audit <span class=${`status-dot ${STATE_CLASS.get(status) ?? 'muted'}`}>${status}</span></div>
    ${facts}
    <div class="row">
      <input id="mcp-q" class="input" placeholder="index_search the codebase…" spellcheck="false" @keydown=${onKey}>
      <button type="button" class="btn small" @click=${search}>Search</button>
    </div>
    <div id="mcp-results" class="mcp-results"></div>
  </div>`;
}

export function renderSidePane(target: HTMLElement, app: AppModule): void {
  const live = app.liveHandoff.value;
  const comments = app.review.comments.value;
  const audit = app.review.audit.value;
  const status = app.mcpStatus.value;
  target.replaceChildren();
  target.append(liveStrip(live), commentsCard(app, comments), auditCard(app, target.ownerDocument, audit, status));
}
