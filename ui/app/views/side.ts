// The right-hand pane: the live-handoff strip, the review's comment cards and
// the dev-server audit card with its code search. Everything goes through
// `html`, so comment bodies, paths and hits land as text. Built once, then
// changed in place: a comment added, removed or grounded touches only its own
// card, and the search field and its hits stay through every change. One
// listener serves all comment cards, one all hits.
import { html } from '../../runtime/html';
import { commentRange, openAt } from '../actions/navigate';
import { countOf, sortedComments } from '../review';
import type { AppModule } from '../state';
import { filterBar, stateChip, threadSection } from '../threads/view';
import type { ThreadState } from '../threads/records';
import type { ListFilter } from '../threads/threads';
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

function liveStrip(on: boolean, browser: boolean): DocumentFragment {
  // A browser tab writes nothing into the project: the lines stay in the page.
  const text = !on
    ? html`<span class="muted">Live handoff off — comments ship only on Export.</span>`
    : browser
      ? html`<span>Live handoff <b>on</b> — comments are kept in this tab only (browser mode)</span>`
      : html`<span>Live handoff <b>on</b> — comments stream to <code>.glimra/review/live.jsonl</code></span>`;
  return html`<div class=${on ? 'live-strip on' : 'live-strip'}><span class="dot"></span>${text}</div>`;
}

/** Which comment a card shows, found by the list's one listener. */
const cardComments = new WeakMap<Element, ReviewComment>();
/** Which path a hit opens. */
const hitPaths = new WeakMap<Element, string>();

/** What a card shows of its thread; a card is built again when this changes. */
interface ThreadLook {
  key: string;
  state: ThreadState;
}

function threadLook(app: AppModule, id: string): ThreadLook & { thread: ReturnType<AppModule['threads']['threadOf']> } {
  const thread = app.threads.threadOf(id);
  const state = app.threads.stateOf(id);
  const unseen = app.threads.unseen.value.has(id);
  const last = thread[thread.length - 1];
  return { key: `${thread.length}|${last?.at ?? ''}|${state}|${unseen}`, state, thread };
}

/** "moved from 12–14", small, beside the lines a moved comment is on now. */
function movedNote(comment: ReviewComment): DocumentFragment | null {
  const from = comment.anchor === 'moved' ? comment.originalRange : null;
  if (!from) return null;
  const lines = from.start === from.end ? `${from.start}` : `${from.start}–${from.end}`;
  return html`<span class="c-moved">${`moved from ${lines}`}</span>`;
}

/** An outdated comment says so and shows the lines it was made on, as they read then. */
function outdatedNote(comment: ReviewComment): DocumentFragment | null {
  if (comment.anchor !== 'outdated') return null;
  const snippet = comment.snippet === '' ? null : html`<pre class="c-snippet">${comment.snippet}</pre>`;
  return html`<div class="c-outdated">Outdated — the code changed</div>${snippet}`;
}

function commentCard(app: AppModule, comment: ReviewComment): HTMLElement {
  const look = threadLook(app, comment.id);
  const { start, end } = comment.range;
  const where = start === end ? `L${start}` : `L${start}–${end}`;
  const tags =
    comment.tags.length > 0
      ? html`<div class="c-tags">${comment.tags.map((tag) => html`<span class="tag-chip">${tag}</span>`)}</div>`
      : null;
  const grounding =
    comment.ragContext.length > 0
      ? html`<div class="c-ground">${`✓ ${comment.ragContext.length} grounded snippet(s)`}</div>`
      : html`<button type="button" class="link-btn">ground with RAG</button>`;
  const moved = comment.anchor === 'moved' || comment.anchor === 'outdated' ? ` anchor-${comment.anchor}` : '';
  const card = html`<div class=${`comment sev-${comment.severity} state-${look.state}${moved}`} tabindex="0">
    <div class="c-head">
      <span class="c-file" title=${comment.file}>${shortPath(comment.file)}</span>
      <span class="c-where">${where}</span>
      ${movedNote(comment)}
      ${stateChip(look.state, app.threads.unseen.value.has(comment.id))}
      <div class="spacer"></div>
      <button type="button" class="icon-btn" title="Open file at line" aria-label="Open file at line">↳</button>
      <button type="button" class="icon-btn danger" title="Remove" aria-label="Remove comment">✕</button>
    </div>
    ${outdatedNote(comment)}
    <div class="c-body">${comment.body}</div>
    ${tags}
    ${grounding}
    ${threadSection(look.thread, look.state)}
  </div>`.firstElementChild as HTMLElement;
  cardComments.set(card, comment);
  cardLooks.set(card, look.key);
  return card;
}

/** A rebuilt card keeps the reply being typed, and the focus. */
function carryOver(kept: HTMLElement, card: HTMLElement): void {
  const typed = kept.querySelector<HTMLInputElement>('.t-input');
  const input = card.querySelector<HTMLInputElement>('.t-input');
  if (typed && input && typed.value !== '' && !typed.dataset['sent']) input.value = typed.value;
  const active = kept.ownerDocument.activeElement;
  kept.replaceWith(card);
  if (active === typed) input?.focus();
  else if (active === kept) card.focus();
}

function filterControl(app: AppModule, value: ListFilter): HTMLElement {
  const bar = filterBar(value);
  bar.addEventListener('click', (event) => {
    const id = (event.target as HTMLElement).closest<HTMLElement>('[data-filter]')?.dataset['filter'];
    if (id === 'open' || id === 'resolved' || id === 'all') app.threads.filter.value = id;
  });
  return bar;
}

/** The thread look each card was built with. */
const cardLooks = new WeakMap<Element, string>();

function sendReply(app: AppModule, card: Element, id: string): void {
  const input = card.querySelector<HTMLInputElement>('.t-input');
  const body = input?.value ?? '';
  if (body.trim() === '') {
    input?.focus();
    return;
  }
  // The card is built again with the reply in its thread; the box starts empty.
  if (input) input.dataset['sent'] = 'yes';
  app.threads.reply(id, body);
}

/** Keys on a focused card: r to reply, d to resolve, o to reopen; Enter in the reply box sends it. */
function onCommentKey(app: AppModule, event: KeyboardEvent): void {
  const target = event.target as Element;
  const card = target.closest('.comment');
  const comment = card ? cardComments.get(card) : undefined;
  if (!card || !comment || event.ctrlKey || event.metaKey || event.altKey) return;
  if (target.classList.contains('t-input')) {
    if (event.key === 'Enter') {
      event.preventDefault();
      sendReply(app, card, comment.id);
    }
    return;
  }
  if (target !== card) return;
  const act: Record<string, () => void> = {
    r: () => card.querySelector<HTMLInputElement>('.t-input')?.focus(),
    d: () => app.threads.resolve(comment.id),
    o: () => app.threads.reopen(comment.id),
  };
  const run = act[event.key];
  if (run === undefined) return;
  event.preventDefault();
  event.stopPropagation();
  app.threads.markSeen(comment.id);
  run();
}

function onCommentClick(app: AppModule, event: Event): void {
  const target = event.target as Element;
  const card = target.closest('.comment');
  const comment = card ? cardComments.get(card) : undefined;
  if (card && comment) app.threads.markSeen(comment.id);
  const button = target.closest('button');
  if (!button || !card || !comment) return;
  if (button.classList.contains('t-send')) {
    sendReply(app, card, comment.id);
  } else if (button.classList.contains('t-resolve')) {
    app.threads.resolve(comment.id);
  } else if (button.classList.contains('t-reopen')) {
    app.threads.reopen(comment.id);
  } else if (button.classList.contains('danger')) {
    app.removeComment(comment.id);
  } else if (button.classList.contains('link-btn')) {
    void app.groundComment(comment.id, groundQuery(comment));
  } else {
    // Nothing is selected when the file cannot be opened (renamed, deleted):
    // a composer on the open file would comment on the wrong one.
    void openAt(app, comment.file, commentRange(app, comment.id, comment.range));
  }
}

function muted(text: string): DocumentFragment {
  return html`<div class="muted">${text}</div>`;
}

function hitRow(hit: unknown): HTMLElement {
  const path = hitPath(hit);
  const score = isRecord(hit) ? hit['score'] : undefined;
  const scoreSpan = score === null || score === undefined ? null : html`<span class="hit-score">${hitScore(score)}</span>`;
  const row = html`<div class="hit" title=${path}><span class="hit-path">${shortPath(path)}</span>${scoreSpan}</div>`
    .firstElementChild as HTMLElement;
  hitPaths.set(row, path);
  return row;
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
  results.append(...found.slice(0, MAX_HITS).map(hitRow));
}

function auditFacts(audit: AuditSnapshot | null): HTMLElement {
  const facts = audit
    ? html`<ul class="audit-facts"><li>Routes: <b>${countOf(audit.routes)}</b></li><li>ORM models: <b>${countOf(audit.orm)}</b></li><li>Migrations: <b>${paneMigrationSummary(audit.migrations)}</b></li></ul>`
    : html`<div class="muted">Connect + Audit to snapshot routes, ORM and migrations from <code>/__dev/mcp</code>.</div>`;
  return facts.firstElementChild as HTMLElement;
}

function statusDot(status: string): HTMLElement {
  return html`<span class=${`status-dot ${STATE_CLASS.get(status) ?? 'muted'}`}>${status}</span>`.firstElementChild as HTMLElement;
}

function auditCard(app: AppModule, doc: Document, facts: HTMLElement, dot: HTMLElement): DocumentFragment {
  const search = () => void runSearch(app, doc);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      search();
    }
  };
  const openHit = (event: Event) => {
    const hit = (event.target as Element).closest('.hit');
    const path = hit ? hitPaths.get(hit) : undefined;
    if (path) void openAt(app, path.replace(/^\.\//, ''));
  };
  return html`<div class="card">
    <div class="card-title">Live audit ${dot}</div>
    ${facts}
    <div class="row">
      <input id="mcp-q" class="input" placeholder="index_search the codebase…" aria-label="Search the codebase index" spellcheck="false" @keydown=${onKey}>
      <button type="button" class="btn small" @click=${search}>Search</button>
    </div>
    <div id="mcp-results" class="mcp-results" @click=${openHit}></div>
  </div>`;
}

interface SideView {
  first: ChildNode | null;
  live: boolean;
  strip: HTMLElement;
  count: HTMLElement;
  /** Comments with agent replies not looked at yet. */
  news: HTMLElement;
  filter: HTMLElement;
  filterValue: ListFilter;
  threadsSeen: unknown[];
  list: HTMLElement;
  comments: readonly ReviewComment[];
  cards: Map<ReviewComment, HTMLElement>;
  audit: AuditSnapshot | null;
  facts: HTMLElement;
  status: string;
  dot: HTMLElement;
}

const views = new WeakMap<HTMLElement, SideView>();

function build(target: HTMLElement, app: AppModule, live: boolean, audit: AuditSnapshot | null, status: string): SideView {
  const strip = liveStrip(live, app.browser).firstElementChild as HTMLElement;
  const filter = filterControl(app, app.threads.filter.peek());
  const card = html`<div class="card grow">
    <div class="card-title">Review comments <span class="count">0</span><span class="news" title="Comments with new agent replies" hidden @click=${() => app.threads.markSeen()}></span><div class="spacer"></div>${filter}</div>
    <div id="comment-list" class="comment-list" @click=${(event: Event) => onCommentClick(app, event)} @keydown=${(
      event: KeyboardEvent,
    ) => onCommentKey(app, event)}></div>
  </div>`;
  const count = card.querySelector('.count') as HTMLElement;
  const news = card.querySelector('.news') as HTMLElement;
  const list = card.querySelector('.comment-list') as HTMLElement;
  const facts = auditFacts(audit);
  const dot = statusDot(status);
  target.replaceChildren(strip, card, auditCard(app, target.ownerDocument, facts, dot));
  return {
    first: strip,
    live,
    strip,
    count,
    news,
    filter,
    filterValue: app.threads.filter.peek(),
    threadsSeen: [],
    list,
    comments: [],
    cards: new Map(),
    audit,
    facts,
    status,
    dot,
  };
}

function setComments(app: AppModule, view: SideView, comments: readonly ReviewComment[]): void {
  view.count.textContent = String(comments.length);
  const unseen = app.threads.unseen.value.size;
  view.news.hidden = unseen === 0;
  view.news.textContent = unseen === 0 ? '' : `${unseen} new`;
  if (comments.length === 0) {
    view.cards.clear();
    view.list.replaceChildren(muted('No comments yet.'));
    return;
  }
  const visible = comments.filter((c) => app.threads.shown(c.id));
  if (visible.length === 0) {
    view.cards.clear();
    view.list.replaceChildren(muted(view.filterValue === 'resolved' ? 'No resolved comments.' : 'No open comments.'));
    return;
  }
  // A comment is a new record whenever it changes, so a card is kept exactly
  // while its record is and its thread looks the same.
  const cards = new Map<ReviewComment, HTMLElement>();
  const sequence = sortedComments(visible).map((comment) => {
    const kept = view.cards.get(comment);
    const card =
      kept !== undefined && cardLooks.get(kept) === threadLook(app, comment.id).key ? kept : commentCard(app, comment);
    if (kept !== undefined && kept !== card) carryOver(kept, card);
    cards.set(comment, card);
    return card;
  });
  for (const [comment, card] of view.cards) if (!cards.has(comment)) card.remove();
  view.cards = cards;
  let cursor = view.list.firstChild;
  if (cursor !== null && !cardComments.has(cursor as Element)) {
    view.list.replaceChildren();
    cursor = null;
  }
  for (const card of sequence) {
    if (cursor === card) {
      cursor = cursor.nextSibling;
      continue;
    }
    view.list.insertBefore(card, cursor);
  }
}

export function renderSidePane(target: HTMLElement, app: AppModule): void {
  const live = app.liveHandoff.value;
  const comments = app.review.comments.value;
  const audit = app.review.audit.value;
  const status = app.mcpStatus.value;

  let view = views.get(target);
  if (view === undefined || target.firstChild !== view.first) {
    view = build(target, app, live, audit, status);
    views.set(target, view);
  }
  if (live !== view.live) {
    const strip = liveStrip(live, app.browser).firstElementChild as HTMLElement;
    view.strip.replaceWith(strip);
    view.strip = strip;
    view.first = strip;
    view.live = live;
  }
  const threads = app.threads;
  const threadsSeen = [threads.own.value, threads.inbox.value, threads.unseen.value, threads.filter.value];
  if (
    comments !== view.comments ||
    view.list.firstChild === null ||
    threadsSeen.some((v, i) => v !== view!.threadsSeen[i])
  ) {
    if (threads.filter.value !== view.filterValue) {
      const bar = filterControl(app, threads.filter.value);
      view.filter.replaceWith(bar);
      view.filter = bar;
      view.filterValue = threads.filter.value;
    }
    setComments(app, view, comments);
    view.comments = comments;
    view.threadsSeen = threadsSeen;
  }
  if (audit !== view.audit) {
    const facts = auditFacts(audit);
    view.facts.replaceWith(facts);
    view.facts = facts;
    view.audit = audit;
  }
  if (status !== view.status) {
    const dot = statusDot(status);
    view.dot.replaceWith(dot);
    view.dot = dot;
    view.status = status;
  }
}
