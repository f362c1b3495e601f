// What the changes since a base mean for the page, as pure functions: the
// host's answer, the status letters, the header's counts, viewed marks keyed
// by a hash of each file's change, the gutter's marks, the unified view with
// the base's lines above the new ones, and which ranges touch changed lines.
import type { LineRange } from '../types';

export type ChangeStatus = 'added' | 'modified' | 'deleted' | 'renamed' | 'untracked' | 'typechange';

/** [newStart, newLines, oldStart, oldLines], no context lines. */
export type Hunk = readonly [number, number, number, number];

export interface ChangedFile {
  path: string;
  status: ChangeStatus;
  oldPath: string | null;
  added: number;
  deleted: number;
  binary: boolean;
  hunks: readonly Hunk[];
  /** The content's object id now; null when deleted or not hashed. */
  id: string | null;
}

export interface ChangesBase {
  /** What was asked: "HEAD", "merge-base", a branch, a commit… */
  rev: string;
  commit: string | null;
  summary: string | null;
}

export interface ChangesAnswer {
  base: ChangesBase;
  files: readonly ChangedFile[];
  truncated: boolean;
}

export interface BranchRef {
  name: string;
  remote: boolean;
}

export interface RecentCommit {
  commit: string;
  short: string;
  summary: string;
  author: string;
  time: string;
}

export interface BasesAnswer {
  branches: readonly BranchRef[];
  commits: readonly RecentCommit[];
}

/** The base the host compares with when none is chosen. */
export const MERGE_BASE = 'merge-base';

export const STATUS_LETTER: Readonly<Record<ChangeStatus, string>> = Object.freeze({
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  untracked: 'U',
  typechange: 'T',
});

/** Viewed marks: path → the hash of the change that was viewed. */
export type ViewedMarks = Readonly<Record<string, string>>;

export type ViewedState = 'viewed' | 'changed' | 'unviewed';

/** A short hash of everything that makes up a file's change (FNV-1a, 32 bits). */
export function changeHash(file: ChangedFile): string {
  const text = JSON.stringify([file.status, file.oldPath, file.id, file.added, file.deleted, file.hunks]);
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export function viewedState(file: ChangedFile, marks: ViewedMarks): ViewedState {
  const mark = marks[file.path];
  if (mark === undefined) return 'unviewed';
  return mark === changeHash(file) ? 'viewed' : 'changed';
}

export function viewedCount(files: readonly ChangedFile[], marks: ViewedMarks): number {
  return files.reduce((n, f) => (viewedState(f, marks) === 'viewed' ? n + 1 : n), 0);
}

/** How the base reads in the header and the export: "HEAD", "main", "a1b2c3d", "the merge base". */
export function baseLabel(base: ChangesBase): string {
  if (base.rev === MERGE_BASE) return 'the merge base';
  if (/^[0-9a-f]{40}$/.test(base.rev)) return base.rev.slice(0, 7);
  return base.rev;
}

/** "3 files changed, +12 −4 since HEAD". */
export function summaryText(answer: ChangesAnswer): string {
  let added = 0;
  let deleted = 0;
  for (const f of answer.files) {
    added += f.added;
    deleted += f.deleted;
  }
  const n = answer.files.length;
  const files = n === 1 ? '1 file changed' : `${n}${answer.truncated ? '+' : ''} files changed`;
  return `${files}, +${added} −${deleted} since ${baseLabel(answer.base)}`;
}

/** The changed files by folder ("" at the top), folders in path order, files by name within. */
export function groupByFolder(files: readonly ChangedFile[]): { dir: string; files: ChangedFile[] }[] {
  const byDir = new Map<string, ChangedFile[]>();
  for (const f of files) {
    const cut = f.path.lastIndexOf('/');
    const dir = cut < 0 ? '' : f.path.slice(0, cut);
    const list = byDir.get(dir);
    if (list) list.push(f);
    else byDir.set(dir, [f]);
  }
  const dirs = [...byDir.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return dirs.map((dir) => ({
    dir,
    files: (byDir.get(dir) ?? []).slice().sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0)),
  }));
}

/** The order the Changes tab lists files in, for stepping through them. */
export function listOrder(files: readonly ChangedFile[]): string[] {
  return groupByFolder(files).flatMap((g) => g.files.map((f) => f.path));
}

/** Every folder that holds a changed file, at any depth. */
export function changedDirs(files: readonly ChangedFile[]): Set<string> {
  const dirs = new Set<string>();
  for (const f of files) {
    let cut = f.path.lastIndexOf('/');
    while (cut > 0) {
      const dir = f.path.slice(0, cut);
      if (dirs.has(dir)) break;
      dirs.add(dir);
      cut = dir.lastIndexOf('/');
    }
  }
  return dirs;
}

export interface LineMarks {
  /** New-side lines that were added or modified. */
  kinds: Map<number, 'add' | 'mod'>;
  /** Lines after which base lines were deleted (0: above the first line). */
  deletedAfter: Set<number>;
}

export function lineMarks(hunks: readonly Hunk[]): LineMarks {
  const kinds = new Map<number, 'add' | 'mod'>();
  const deletedAfter = new Set<number>();
  for (const [newStart, newLines, , oldLines] of hunks) {
    if (newLines === 0) {
      deletedAfter.add(newStart);
      continue;
    }
    const kind = oldLines === 0 ? 'add' : 'mod';
    for (let line = newStart; line < newStart + newLines; line++) kinds.set(line, kind);
  }
  return { kinds, deletedAfter };
}

/** Whether the range covers a changed line or borders a deletion inside it. */
export function touchesChanges(range: LineRange, hunks: readonly Hunk[]): boolean {
  for (const [newStart, newLines] of hunks) {
    if (newLines === 0) {
      if (newStart >= range.start - 1 && newStart <= range.end) return true;
    } else if (newStart <= range.end && newStart + newLines - 1 >= range.start) {
      return true;
    }
  }
  return false;
}

export type UnifiedRow = { kind: 'new'; line: number } | { kind: 'old'; oldLine: number; text: string };

/**
 * The new file's lines with the base's lines inline: each hunk's old lines
 * come right above its new ones (above the next line for a deletion).
 */
export function unifiedRows(newCount: number, hunks: readonly Hunk[], oldLines: readonly string[]): UnifiedRow[] {
  const before = new Map<number, UnifiedRow[]>();
  for (const [newStart, newLines, oldStart, oldCount] of hunks) {
    if (oldCount === 0) continue;
    const at = newLines === 0 ? newStart + 1 : newStart;
    const rows = before.get(at) ?? [];
    for (let k = 0; k < oldCount; k++) {
      const oldLine = oldStart + k;
      rows.push({ kind: 'old', oldLine, text: oldLines[oldLine - 1] ?? '' });
    }
    before.set(at, rows);
  }
  const out: UnifiedRow[] = [];
  for (let line = 1; line <= newCount + 1; line++) {
    const old = before.get(line);
    if (old) out.push(...old);
    if (line <= newCount) out.push({ kind: 'new', line });
  }
  return out;
}
