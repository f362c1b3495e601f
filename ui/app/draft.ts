// The review draft: what autosave keeps of a review so that it survives a
// crash or a restart, as one versioned JSON text. Pure: encoding, decoding
// and reading an exported review.json back as something to resume.
import { commentIdNumber } from './review';
import { entry, REVIEWER, type ThreadEntry } from './threads/records';
import type { AnchorState, AuditSnapshot, CommentContext, LayoutRoot, LineRange, ProjectInfo, RagHit, ReviewComment } from './types';

/** The draft format this page writes; it reads this one and older (1 had no viewed marks). */
export const DRAFT_VERSION = 2;

/** One saved review; keys in this order in the JSON text. */
export interface Draft {
  version: number;
  /** The folder's path on the desktop, its name in the browser. */
  root: string;
  /** When it was saved, ISO 8601 UTC. */
  savedAt: string;
  project: ProjectInfo | null;
  comments: ReviewComment[];
  audit: AuditSnapshot | null;
  instructions: string;
  /** How many comment ids the page had handed out. */
  idCounter: number;
  /** Changed files marked viewed: path → a hash of the change that was viewed. */
  viewed?: Record<string, string>;
  /** The review's id, once its first comment was made. */
  reviewId?: string | null;
  /** The reviewer's replies, resolves and reopens. */
  thread?: ThreadEntry[];
  /** A plan with unsaved edits, kept when the window closed; absent when there was none. */
  plan?: UnsavedPlan | null;
}

/** A plan under edit whose text was not saved. */
export interface UnsavedPlan {
  path: string;
  text: string;
}

/** What a resume puts back into the review. */
export interface Restorable {
  comments: ReviewComment[];
  audit: AuditSnapshot | null;
  instructions: string;
  /** The id counter to continue from: at least the highest restored id. */
  idCounter: number;
  viewed?: Record<string, string>;
  reviewId?: string | null;
  /** The reviewer's own thread entries. */
  thread?: ThreadEntry[];
  plan: UnsavedPlan | null;
}

export type Decoded<T> = { ok: true; value: T } | { ok: false; reason: string };

/** Why a value is not what it should be; caught at the decoder's edge. */
class Malformed extends Error {}

type Json = Record<string, unknown>;

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown, what: string): string {
  if (typeof value !== 'string') throw new Malformed(`${what} is not a text`);
  return value;
}

function lineNumber(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 1) {
    throw new Malformed(`${what} is not a line number`);
  }
  return value;
}

function hit(value: unknown, what: string): RagHit {
  if (!isRecord(value)) throw new Malformed(`${what} is not an object`);
  const score = value['score'];
  if (score !== null && score !== undefined && typeof score !== 'number') {
    throw new Malformed(`${what} has a score that is not a number`);
  }
  return {
    text: text(value['text'] ?? '', `${what} text`),
    source: text(value['source'] ?? '', `${what} source`),
    score: score ?? null,
    language: text(value['language'] ?? '', `${what} language`),
  };
}

function lineRange(value: unknown, what: string): LineRange {
  if (!isRecord(value)) throw new Malformed(`${what} has no line range`);
  const start = lineNumber(value['start'], `${what} start`);
  const end = lineNumber(value['end'], `${what} end`);
  if (end < start) throw new Malformed(`${what} ends before it starts`);
  return { start, end };
}

function textList(value: unknown, what: string): string[] {
  if (!Array.isArray(value)) throw new Malformed(`${what} is not a list`);
  return value.map((t, i) => text(t, `${what} ${i + 1}`));
}

/** The lines kept around a comment; absent (an older draft, an export) reads as null. */
function context(value: unknown, what: string): CommentContext | null {
  if (value === null || value === undefined) return null;
  if (!isRecord(value)) throw new Malformed(`${what} has a context that is not an object`);
  return { above: textList(value['above'], `${what} context above`), below: textList(value['below'], `${what} context below`) };
}

const ANCHOR_STATES: readonly AnchorState[] = ['anchored', 'moved', 'outdated'];

function anchorState(value: unknown, what: string): AnchorState {
  if (value === null || value === undefined) return 'anchored';
  const found = ANCHOR_STATES.find((s) => s === value);
  if (found === undefined) throw new Malformed(`${what} has an unknown anchor state`);
  return found;
}

/** A comment in the review model's own key order, checked field by field. */
function comment(value: unknown, index: number): ReviewComment {
  const what = `comment ${index + 1}`;
  if (!isRecord(value)) throw new Malformed(`${what} is not an object`);
  const { start, end } = lineRange(value['range'], what);
  const tags = value['tags'];
  const rag = value['ragContext'];
  if (!Array.isArray(tags)) throw new Malformed(`${what} has no tag list`);
  if (!Array.isArray(rag)) throw new Malformed(`${what} has no grounding list`);
  const createdAt = value['createdAt'];
  return {
    id: text(value['id'], `${what} id`),
    file: text(value['file'], `${what} file`),
    language: text(value['language'], `${what} language`),
    range: { start, end },
    snippet: text(value['snippet'], `${what} snippet`),
    severity: text(value['severity'], `${what} severity`),
    body: text(value['body'], `${what} body`),
    tags: tags.map((t, i) => text(t, `${what} tag ${i + 1}`)),
    ragContext: rag.map((h, i) => hit(h, `${what} grounding ${i + 1}`)),
    createdAt: createdAt === null || createdAt === undefined ? null : text(createdAt, `${what} time`),
    context: context(value['context'], what),
    anchor: anchorState(value['anchor'], what),
    originalRange: value['originalRange'] === null || value['originalRange'] === undefined ? null : lineRange(value['originalRange'], `${what} original`),
  };
}

function comments(value: unknown): ReviewComment[] {
  if (!Array.isArray(value)) throw new Malformed('it has no comment list');
  const list = value.map(comment);
  const seen = new Set<string>();
  for (const c of list) {
    if (seen.has(c.id)) throw new Malformed(`the comment id ${c.id} occurs twice`);
    seen.add(c.id);
  }
  return list;
}

function audit(value: unknown): AuditSnapshot | null {
  if (value === null || value === undefined) return null;
  if (!isRecord(value)) throw new Malformed('its audit snapshot is not an object');
  return {
    serverInfo: value['serverInfo'] ?? null,
    overview: value['overview'] ?? null,
    routes: value['routes'] ?? null,
    orm: value['orm'] ?? null,
    migrations: value['migrations'] ?? null,
  };
}

function layoutRoot(value: unknown): LayoutRoot {
  if (!isRecord(value)) throw new Malformed('its project has a layout root that is not an object');
  return { kind: text(value['kind'], 'a layout kind') as LayoutRoot['kind'], path: text(value['path'], 'a layout path') };
}

function project(value: unknown): ProjectInfo | null {
  if (value === null || value === undefined) return null;
  if (!isRecord(value)) throw new Malformed('its project is not an object');
  const stack = value['stack'];
  const confidence = value['confidence'];
  const evidence = value['evidence'] ?? [];
  const roots = value['layoutRoots'] ?? [];
  if (!Array.isArray(evidence) || !Array.isArray(roots)) throw new Malformed('its project is malformed');
  return {
    label: text(value['label'], 'the project label'),
    stack: stack === null || stack === undefined ? null : text(stack, 'the project stack'),
    stackLabel: text(value['stackLabel'] ?? 'unknown', 'the project stack label'),
    language: text(value['language'] ?? 'text', 'the project language'),
    confidence: typeof confidence === 'number' ? confidence : 0,
    evidence: evidence.map((e) => text(e, 'the project evidence')),
    layoutRoots: roots.map(layoutRoot),
  };
}

/** Viewed marks; absent in drafts written before there were any. */
function viewedMarks(value: unknown): Record<string, string> {
  if (value === undefined || value === null) return {};
  if (!isRecord(value)) throw new Malformed('its viewed marks are not an object');
  const marks: Record<string, string> = {};
  for (const [path, hash] of Object.entries(value)) marks[path] = text(hash, `the viewed mark of ${path}`);
  return marks;
}

/** The highest counter among the ids, 0 when none has the page's form. */
export function highestIdNumber(list: readonly ReviewComment[]): number {
  return list.reduce((max, c) => Math.max(max, commentIdNumber(c.id) ?? 0), 0);
}

const ENTRY_TYPES = new Set(['reply', 'resolve', 'reopen']);

/** Thread entries as written; one that lacks a field is left out rather than failing the review. */
function threadEntries(value: unknown): ThreadEntry[] {
  if (!Array.isArray(value)) return [];
  const out: ThreadEntry[] = [];
  for (const e of value) {
    if (!isRecord(e)) continue;
    const fields = ['type', 'at', 'review', 'comment', 'status', 'body', 'author'] as const;
    if (!fields.every((k) => typeof e[k] === 'string') || !ENTRY_TYPES.has(e['type'] as string)) continue;
    out.push(entry(e as unknown as ThreadEntry));
  }
  return out;
}

function reviewIdOf(value: unknown): string | null {
  return typeof value === 'string' && /^[0-9a-f]{32}$/.test(value) ? value : null;
}

/** The review id and the reviewer's entries, as members only when the draft holds them. */
function optionalThreads(value: Json): Pick<Draft, 'reviewId' | 'thread'> {
  const reviewId = reviewIdOf(value['reviewId']);
  const thread = threadEntries(value['thread']);
  return { ...(reviewId !== null ? { reviewId } : {}), ...(thread.length > 0 ? { thread } : {}) };
}

function parsed(input: unknown): unknown {
  if (typeof input !== 'string') return input;
  try {
    return JSON.parse(input) as unknown;
  } catch {
    throw new Malformed('it is not valid JSON');
  }
}

function decodeWith<T>(input: unknown, read: (value: Json) => T): Decoded<T> {
  try {
    const value = parsed(input);
    if (!isRecord(value)) throw new Malformed('it is not a JSON object');
    return { ok: true, value: read(value) };
  } catch (error) {
    if (error instanceof Malformed) return { ok: false, reason: error.message };
    throw error;
  }
}

function inModelOrder(c: ReviewComment): ReviewComment {
  return {
    id: c.id,
    file: c.file,
    language: c.language,
    range: { start: c.range.start, end: c.range.end },
    snippet: c.snippet,
    severity: c.severity,
    body: c.body,
    tags: [...c.tags],
    ragContext: c.ragContext.map((h) => ({ text: h.text, source: h.source, score: h.score, language: h.language })),
    createdAt: c.createdAt,
    context: c.context ? { above: [...c.context.above], below: [...c.context.below] } : null,
    anchor: c.anchor ?? 'anchored',
    originalRange: c.originalRange ? { start: c.originalRange.start, end: c.originalRange.end } : null,
  };
}

/**
 * Whether two comments are one: the same id on the same lines of the same
 * file with the same text. The other fields may differ between copies (an
 * export fills in `createdAt`, grounding adds snippets) without making two.
 */
export function sameComment(a: ReviewComment, b: ReviewComment): boolean {
  return (
    a.id === b.id && a.file === b.file && a.range.start === b.range.start && a.range.end === b.range.end && a.body === b.body
  );
}

/** The draft's JSON text: compact, keys in a fixed order, comments as the model holds them. */
export function encodeDraft(draft: Draft): string {
  const ordered: Draft = {
    version: draft.version,
    root: draft.root,
    savedAt: draft.savedAt,
    project: draft.project,
    comments: draft.comments.map(inModelOrder),
    audit: draft.audit,
    instructions: draft.instructions,
    idCounter: draft.idCounter,
    viewed: { ...(draft.viewed ?? {}) },
    ...(draft.reviewId ? { reviewId: draft.reviewId } : {}),
    ...(draft.thread && draft.thread.length > 0 ? { thread: draft.thread.map(entry) } : {}),
  };
  if (draft.plan) ordered.plan = { path: draft.plan.path, text: draft.plan.text };
  return JSON.stringify(ordered);
}

/** A draft from its JSON text or parsed value; a reason when it cannot be used. */
export function decodeDraft(input: unknown): Decoded<Draft> {
  return decodeWith(input, (value) => {
    const version = value['version'];
    if (typeof version !== 'number' || !Number.isInteger(version) || version < 1) {
      throw new Malformed('it is not a review draft (no version)');
    }
    if (version > DRAFT_VERSION) {
      throw new Malformed(`it was saved by a newer version of Glimra Code Viewer (draft version ${version})`);
    }
    const list = comments(value['comments']);
    const counter = value['idCounter'];
    const plan = value['plan'];
    if (plan !== null && plan !== undefined && !isRecord(plan)) throw new Malformed('its unsaved plan is not an object');
    return {
      version,
      root: text(value['root'] ?? '', 'its folder'),
      savedAt: text(value['savedAt'], 'its time of saving'),
      project: project(value['project']),
      comments: list,
      audit: audit(value['audit']),
      instructions: text(value['instructions'] ?? '', 'its instructions'),
      idCounter: typeof counter === 'number' && Number.isSafeInteger(counter) && counter >= 0 ? counter : 0,
      viewed: viewedMarks(value['viewed']),
      ...optionalThreads(value),
      plan: isRecord(plan) ? { path: text(plan['path'], 'its plan path'), text: text(plan['text'], 'its plan text') } : undefined,
    };
  });
}

/** What a draft restores; the counter never falls behind the ids it holds. */
export function restorableFromDraft(draft: Draft): Restorable {
  return {
    comments: draft.comments,
    audit: draft.audit,
    instructions: draft.instructions,
    idCounter: Math.max(draft.idCounter, highestIdNumber(draft.comments)),
    viewed: draft.viewed,
    reviewId: draft.reviewId ?? null,
    thread: draft.thread ?? [],
    plan: draft.plan ?? null,
  };
}

/** An exported review.json read back as something to resume. */
export function decodeExportedReview(input: unknown): Decoded<Restorable> {
  return decodeWith(input, (value) => {
    if (typeof value['schemaVersion'] !== 'string') throw new Malformed('it is not an exported review');
    const list = comments(value['comments']);
    // The agent's replies come back from replies.jsonl; only the reviewer's own are restored.
    const raw = Array.isArray(value['comments']) ? (value['comments'] as unknown[]) : [];
    const thread = raw.flatMap((c) => (isRecord(c) ? threadEntries(c['thread']) : [])).filter((e) => e.author === REVIEWER);
    return {
      comments: list,
      audit: audit(value['audit']),
      instructions: text(value['instructions'] ?? '', 'its instructions'),
      idCounter: highestIdNumber(list),
      viewed: {},
      reviewId: reviewIdOf(value['reviewId']),
      thread,
      plan: null,
    };
  });
}
