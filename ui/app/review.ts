// The review under way (project, comments, audit, instructions) and its
// export bundle: review.md, a task brief for the implementing agent, and
// review.json, the machine-readable form of the same review.
import { computed, signal, type ReadonlySignal, type Signal } from '../runtime/signals';
import { STATE_LABELS, type ThreadEntry, type ThreadState } from './threads/records';
import type { AnchorState, AuditSnapshot, CommentContext, LayoutRoot, LineRange, ProjectInfo, RagHit, ReviewComment } from './types';
import { splitLines } from './lines';
import { codeSpan, containedBlock, fenceFor, oneLine } from './markdown-out';

export const SCHEMA_VERSION = '1.0';
export const GENERATOR = 'glimra-code-viewer 0.1.0';
export const BUNDLE_DIR = '.glimra/review';

export interface Severity {
  readonly id: string;
  readonly label: string;
  readonly rank: number;
}

export const SEVERITIES: readonly Severity[] = Object.freeze(
  [
    { id: 'must-fix', label: 'Must fix', rank: 0 },
    { id: 'should', label: 'Should', rank: 1 },
    { id: 'question', label: 'Question', rank: 2 },
    { id: 'note', label: 'Note', rank: 3 },
  ].map((s) => Object.freeze(s)),
);

const SEVERITY_BY_ID: ReadonlyMap<string, Severity> = new Map(SEVERITIES.map((s) => [s.id, s]));
// Severities outside the table sort after every known one.
const UNKNOWN_RANK = SEVERITIES.length;

export interface NewComment {
  file: string;
  language?: string;
  start: number;
  end?: number;
  snippet?: string;
  severity?: string;
  body?: string;
  tags?: readonly string[];
  /** The lines around the range as they read now; see anchors/check.ts. */
  context?: CommentContext | null;
}

export type CommentPatch = Partial<ReviewComment>;

export interface ExportedProject {
  label: string;
  stack: string | null;
  language: string;
  confidence: number;
  layoutRoots: LayoutRoot[];
}

/** The review's threads, as the export adds them: the review's id and each comment's state and thread. */
export interface ThreadsForExport {
  reviewId: string | null;
  of(id: string): { state: ThreadState; thread: ThreadEntry[] };
}

/**
 * A comment as review.json writes it: the model's fields without `context`
 * (that stays in the draft), the thread and changed marks an export adds, then
 * where the comment stands now.
 */
export type ExportedComment = Omit<ReviewComment, 'context' | 'anchor' | 'originalRange'> & {
  state?: ThreadState;
  thread?: ThreadEntry[];
  changed?: boolean;
  anchor: AnchorState;
  /** Where the comment was made, for a moved comment; else null. */
  originalRange: LineRange | null;
};

/** The review.json object; members in this order (`reviewId` only with threads). */
export interface ReviewJson {
  schemaVersion: string;
  generator: string;
  generatedAt: string;
  project: ExportedProject | null;
  instructions: string;
  audit: AuditSnapshot | null;
  /** Each with `changed` after its own fields when the export names changes. */
  comments: ExportedComment[];
  reviewId?: string | null;
  /** After the other members, only when the folder is in a repository. */
  changes?: ReviewJsonChanges;
}

/** The changes since a base, when the folder is in a repository: what the export adds. */
export interface ReviewChanges {
  rev: string;
  commit: string | null;
  files: { path: string; status: string; viewed: boolean; changedSinceViewed: boolean }[];
  /** Whether a comment's range on `file` touches changed lines. */
  touches(file: string, range: LineRange): boolean;
}

/** review.json's `changes` member. */
export interface ReviewJsonChanges {
  base: string;
  commit: string | null;
  files: { path: string; status: string; viewed: boolean }[];
}

export interface ReviewModule {
  readonly BUNDLE_DIR: string;
  readonly GENERATOR: string;
  readonly SCHEMA_VERSION: string;
  readonly SEVERITIES: readonly Severity[];
  addComment(input: NewComment): ReviewComment;
  attachRag(id: string, hits: readonly RagHit[] | null | undefined): void;
  readonly audit: Signal<AuditSnapshot | null>;
  readonly commentCount: ReadonlySignal<number>;
  readonly comments: Signal<readonly ReviewComment[]>;
  commentsForFile(file: string): ReviewComment[];
  readonly instructions: Signal<string>;
  readonly project: Signal<ProjectInfo | null>;
  removeComment(id: string): void;
  toBundle(generatedAt: string, threads?: ThreadsForExport, changes?: ReviewChanges | null): Record<string, string>;
  toJSON(generatedAt: string, threads?: ThreadsForExport, changes?: ReviewChanges | null): ReviewJson;
  toMarkdown(generatedAt: string, threads?: ThreadsForExport, changes?: ReviewChanges | null): string;
  updateComment(id: string, patch: CommentPatch): void;
}

// ---- comment ids ----

const ID_MULTIPLIER = 2654435761n;

/** The id of the n-th comment: "c", n in base 36, "-", (n × 2654435761) mod 100000 in base 36. */
export function commentId(n: number): string {
  const k = BigInt(n);
  const hash = BigInt.asUintN(64, k * ID_MULTIPLIER) % 100000n;
  return `c${k.toString(36)}-${hash.toString(36)}`;
}

// One counter for the page's life, shared by every review module, never reset.
let idCounter = 0;
function nextCommentId(): string {
  idCounter += 1;
  return commentId(idCounter);
}

/** How many ids the page has handed out (a draft keeps it). */
export function idCounterValue(): number {
  return idCounter;
}

/** The counter n of an id "c<n in base 36>-…", or null for any other text. */
export function commentIdNumber(id: string): number | null {
  const match = /^c([0-9a-z]+)-[0-9a-z]+$/.exec(id);
  if (!match) return null;
  const n = parseInt(match[1] ?? '', 36);
  return Number.isSafeInteger(n) ? n : null;
}

/** Moves the counter up to n (never down), so restored ids are not handed out again. */
export function raiseIdCounter(n: number): void {
  if (Number.isSafeInteger(n) && n > idCounter) idCounter = n;
}

// ---- export helpers ----

const rankOf = (severity: string) => SEVERITY_BY_ID.get(severity)?.rank ?? UNKNOWN_RANK;

/** Export order: file (UTF-16 code units), severity rank, start line; stable. */
export function sortedComments(list: readonly ReviewComment[]): ReviewComment[] {
  return [...list].sort((a, b) => {
    if (a.file !== b.file) return a.file < b.file ? -1 : 1;
    return rankOf(a.severity) - rankOf(b.severity) || a.range.start - b.range.start;
  });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** null, false, 0 and "" are absent; empty lists and objects are present. */
function isPresent(value: unknown): boolean {
  return value !== null && value !== undefined && value !== false && value !== 0 && value !== '';
}

/** A list's length, an object's `routes` list length or member count; 0 otherwise. */
export function countOf(value: unknown): number {
  if (Array.isArray(value)) return value.length;
  if (!isObject(value)) return 0;
  const routes = value['routes'];
  return Array.isArray(routes) ? routes.length : Object.keys(value).length;
}

export function migrationSummary(value: unknown): string {
  if (!isObject(value)) return String(value);
  const parts: string[] = [];
  for (const key of ['pending', 'applied']) {
    const member = value[key];
    if (member === undefined || member === null) continue;
    parts.push(`${isObject(member) ? countOf(member) : String(member)} ${key}`);
  }
  return parts.length > 0 ? parts.join(', ') : 'present';
}

/** Rounded to three decimals, halves upward, shortest form. */
export function roundScore(score: number): string {
  return String(Math.floor(score * 1000 + 0.5) / 1000);
}

const USAGE_LINES = [
  '1. Work file by file, top to bottom, honoring severity order.',
  "2. For each item, apply the reviewer's request. `snippet` shows the exact lines under review at review time; re-anchor by content, not line number, if the file has since changed.",
  '3. Where `Grounded context` is present, follow those authoritative Glimra snippets over general knowledge.',
  '4. Do not invent scope. If a comment is a Question, answer it rather than editing.',
  '5. The machine-readable form of every item is in `review.json`.',
];

function auditLines(audit: AuditSnapshot): string[] {
  const lines: string[] = [];
  if (isPresent(audit.serverInfo)) {
    const name = isObject(audit.serverInfo) ? audit.serverInfo['name'] : undefined;
    lines.push(`- Server: ${isPresent(name) ? String(name) : 'Glimra Dev Tools'}`);
  }
  if (isPresent(audit.routes)) lines.push(`- Routes registered: ${countOf(audit.routes)}`);
  if (isPresent(audit.orm)) lines.push(`- ORM models: ${countOf(audit.orm)}`);
  if (isPresent(audit.migrations)) lines.push(`- Migrations: ${migrationSummary(audit.migrations)}`);
  return lines;
}

function ragLines(hits: readonly RagHit[]): string[] {
  const lines = ['<details><summary>Grounded context (Glimra RAG)</summary>', ''];
  for (const hit of hits) {
    const source = hit.source ? `**${oneLine(hit.source)}**` : 'context';
    const score = hit.score !== null && hit.score !== undefined ? ` (score ${roundScore(hit.score)})` : '';
    const text = splitLines(hit.text.trim());
    const [open, close] = fenceFor(text.join('\n'));
    lines.push(`- ${source}${score}:`, '', `  ${open}`, ...text.map((l) => `  ${l}`), `  ${close}`);
  }
  lines.push('', '</details>', '');
  return lines;
}

/** "line 12" or "lines 12-14", as the Markdown's headings write a range. */
function linesText(range: LineRange): string {
  return range.start === range.end ? `line ${range.start}` : `lines ${range.start}-${range.end}`;
}

/** The note under the heading of a comment that is no longer where it was made. */
function anchorLine(c: ReviewComment): string | null {
  if (c.anchor === 'moved' && c.originalRange) return `_Moved from ${linesText(c.originalRange)}._`;
  if (c.anchor !== 'outdated') return null;
  return c.snippet === ''
    ? '_Outdated — the code changed._'
    : '_Outdated — the code changed; the snippet is the original, as the lines read when the comment was made._';
}

/** A thread under its comment: one list item per entry, its body indented beneath. */
function threadLines(thread: readonly ThreadEntry[]): string[] {
  const lines = ['Thread:', ''];
  for (const e of thread) {
    const what = e.type === 'reply' ? e.status : e.type;
    lines.push(`- **${oneLine(e.author)}** · ${oneLine(what)} · ${oneLine(e.at)}`);
    // The agent's text is outside text too: kept inside its list item.
    const body = e.body.trim();
    if (body !== '') lines.push('', ...containedBlock(body).map((l) => (l === '' ? '' : `  ${l}`)));
  }
  lines.push('');
  return lines;
}

function commentLines(c: ReviewComment, newFile: boolean, threads?: ThreadsForExport): string[] {
  const lines: string[] = [];
  if (newFile) lines.push(`## ${codeSpan(c.file)}`, '');
  // A comment with a thread shows its state after the severity.
  const t = threads?.of(c.id);
  const shown = t && t.thread.length > 0 ? t : null;
  const label = oneLine(SEVERITY_BY_ID.get(c.severity)?.label ?? c.severity) + (shown ? ` · ${STATE_LABELS[shown.state]}` : '');
  const where = linesText(c.range);
  const tags = c.tags.length > 0 ? ` · ${c.tags.map(codeSpan).join(' ')}` : '';
  lines.push(`### [${label}] ${where}${tags}`, '');
  const anchor = anchorLine(c);
  if (anchor !== null) lines.push(anchor, '');
  if (c.snippet !== '') {
    const snippet = c.snippet.replace(/\n+$/, '');
    const [open, close] = fenceFor(snippet, c.language);
    lines.push(open, snippet, close, '');
  }
  const body = c.body.trim();
  lines.push(...(body === '' ? ['_(no comment text)_'] : containedBlock(body)), '');
  if (shown) lines.push(...threadLines(shown.thread));
  if (c.ragContext.length > 0) lines.push(...ragLines(c.ragContext));
  return lines;
}

/** The anchor members, last in each exported comment. */
function anchorMembers(c: ReviewComment): Pick<ExportedComment, 'anchor' | 'originalRange'> {
  const anchor = c.anchor ?? 'anchored';
  return { anchor, originalRange: anchor === 'moved' ? (c.originalRange ?? null) : null };
}

/** "## Changes since HEAD (a1b2c3d)" and one checkbox line per changed file. */
function changesLines(changes: ReviewChanges): string[] {
  const commit = changes.commit === null ? 'no commit yet' : changes.commit.slice(0, 7);
  const lines = [`## Changes since ${oneLine(changes.rev)} (${commit})`, ''];
  if (changes.files.length === 0) lines.push('_(no changes)_');
  for (const f of changes.files) {
    const note = f.changedSinceViewed ? ' · changed since viewed' : '';
    lines.push(`- [${f.viewed ? 'x' : ' '}] ${codeSpan(f.path)} — ${f.status}${note}`);
  }
  return lines;
}

// ---- the module ----

/** Builds a review module with empty state; the page uses the one `review`. */
export function createReview(): ReviewModule {
  const project = signal<ProjectInfo | null>(null, 'review.project');
  const comments = signal<readonly ReviewComment[]>([], 'review.comments');
  const audit = signal<AuditSnapshot | null>(null, 'review.audit');
  const instructions = signal('', 'review.instructions');
  const commentCount = computed(() => comments.value.length);

  function addComment(input: NewComment): ReviewComment {
    const comment: ReviewComment = {
      id: nextCommentId(),
      file: input.file,
      language: input.language ?? '',
      range: { start: input.start, end: input.end ?? input.start },
      snippet: input.snippet ?? '',
      severity: input.severity ?? 'should',
      body: input.body ?? '',
      tags: [...(input.tags ?? [])],
      ragContext: [],
      createdAt: null,
      context: input.context ?? null,
      anchor: 'anchored',
      originalRange: null,
    };
    comments.value = [...comments.peek(), comment];
    return comment;
  }

  function updateComment(id: string, patch: CommentPatch): void {
    const list = comments.peek();
    const at = list.findIndex((c) => c.id === id);
    if (at < 0) return;
    const next = [...list];
    next[at] = { ...list[at], ...patch } as ReviewComment;
    comments.value = next;
  }

  function removeComment(id: string): void {
    const list = comments.peek();
    if (!list.some((c) => c.id === id)) return;
    comments.value = list.filter((c) => c.id !== id);
  }

  function attachRag(id: string, hits: readonly RagHit[] | null | undefined): void {
    const ragContext: RagHit[] = (hits ?? []).map((h) => ({
      text: h.text ?? '',
      source: h.source ?? '',
      // A figure that is not a finite number would print as "NaN".
      score: typeof h.score === 'number' && Number.isFinite(h.score) ? h.score : null,
      language: h.language ?? '',
    }));
    updateComment(id, { ragContext });
  }

  function commentsForFile(file: string): ReviewComment[] {
    return comments.value.filter((c) => c.file === file);
  }

  function toJSON(generatedAt: string, threads?: ThreadsForExport, changes: ReviewChanges | null = null): ReviewJson {
    const p = project.value;
    const a = audit.value;
    const json: ReviewJson = {
      schemaVersion: SCHEMA_VERSION,
      generator: GENERATOR,
      generatedAt,
      project: p && {
        label: p.label,
        stack: p.stack,
        language: p.language,
        confidence: p.confidence,
        layoutRoots: (p.layoutRoots ?? []).map((r) => ({ kind: r.kind, path: r.path })),
      },
      instructions: instructions.value,
      audit: a && {
        serverInfo: a.serverInfo ?? null,
        overview: a.overview ?? null,
        routes: a.routes ?? null,
        orm: a.orm ?? null,
        migrations: a.migrations ?? null,
      },
      comments: sortedComments(comments.value).map((c) => {
        // The spread keeps the model's key order; what the export adds goes after it.
        const { context: _context, anchor: _anchor, originalRange: _originalRange, ...fields } = c;
        const exported = { ...fields, createdAt: c.createdAt || generatedAt };
        const threaded = threads ? { ...exported, ...threads.of(c.id) } : exported;
        const marked = changes ? { ...threaded, changed: changes.touches(c.file, c.range) } : threaded;
        return { ...marked, ...anchorMembers(c) };
      }),
      ...(threads ? { reviewId: threads.reviewId } : {}),
    };
    if (changes) {
      json.changes = {
        base: changes.rev,
        commit: changes.commit,
        files: changes.files.map((f) => ({ path: f.path, status: f.status, viewed: f.viewed })),
      };
    }
    return json;
  }

  function toMarkdown(generatedAt: string, threads?: ThreadsForExport, changes: ReviewChanges | null = null): string {
    const p = project.value;
    const a = audit.value;
    const list = comments.value;
    const lines = [p ? `# Glimra code review — ${oneLine(p.label)}` : '# Glimra code review', ''];
    lines.push(
      `> Generated by ${GENERATOR} on ${generatedAt}.`,
      '> Read-only review handoff. Do not treat this file as source; it is a task brief.',
      '',
    );
    if (p) {
      lines.push(`- Stack: **${p.stack || 'unknown'}** (${p.language || '?'}), confidence ${Math.trunc(p.confidence * 100)}%`);
      const roots = p.layoutRoots ?? [];
      if (roots.length > 0) lines.push(`- Layout: ${roots.map((r) => `${r.kind}=${codeSpan(r.path)}`).join(', ')}`);
    }
    lines.push(`- Comments: ${list.length}`, '');
    const brief = instructions.value.trim();
    if (brief !== '') lines.push('## Instructions for the implementing agent', '', ...containedBlock(brief), '');
    lines.push('## How to use this bundle', '', ...USAGE_LINES, '');
    if (a) {
      lines.push('## Live audit snapshot (MCP /__dev/mcp)', '', ...auditLines(a), '');
      lines.push('Full audit data is under `audit` in `review.json`.', '');
    }
    if (changes) lines.push(...changesLines(changes), '');
    let previousFile: string | undefined;
    for (const c of sortedComments(list)) {
      lines.push(...commentLines(c, c.file !== previousFile, threads));
      previousFile = c.file;
    }
    return lines.join('\n');
  }

  function toBundle(generatedAt: string, threads?: ThreadsForExport, changes: ReviewChanges | null = null): Record<string, string> {
    return {
      'review.md': toMarkdown(generatedAt, threads, changes),
      [`${BUNDLE_DIR}/review.json`]: JSON.stringify(toJSON(generatedAt, threads, changes), null, 2),
    };
  }

  return Object.freeze({
    BUNDLE_DIR,
    GENERATOR,
    SCHEMA_VERSION,
    SEVERITIES,
    addComment,
    attachRag,
    audit,
    commentCount,
    comments,
    commentsForFile,
    instructions,
    project,
    removeComment,
    toBundle,
    toJSON,
    toMarkdown,
    updateComment,
  });
}

/** The page's review. */
export const review: ReviewModule = createReview();
