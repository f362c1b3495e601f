// The changes since a base for the opened folder: the host's answer, the
// chosen base and the picker's choices, the reviewer's viewed marks, the
// base's text of the open file (old lines, deleted files), and the actions
// the Changes tab, the code view and the keys call. Only the latest refresh
// writes its answer, and an answer equal to the last one is not written, so
// a refresh that finds nothing new changes nothing on screen.
import { batch, computed, signal, type ReadonlySignal, type Signal } from '../../runtime/signals';
import { splitLines } from '../lines';
import { messageOf } from '../actions/workspace';
import type { ReviewChanges } from '../review';
import type { FolderRef, LineRange } from '../types';
import type { GitClient } from './git';
import {
  baseLabel,
  changeHash,
  changedDirs,
  listOrder,
  touchesChanges,
  viewedState,
  type BasesAnswer,
  type ChangedFile,
  type ChangesAnswer,
  type ViewedMarks,
} from './model';

export interface ChangesDeps {
  git: GitClient | null;
  rootRef: Signal<FolderRef | null>;
  currentPath: Signal<string | null>;
  currentLines: Signal<readonly string[]>;
  selection: Signal<LineRange | null>;
  statusMsg: Signal<string>;
  viewed: Signal<ViewedMarks>;
  openFile(path: string): Promise<void>;
}

/** The base's lines of one file. */
export interface OldLines {
  path: string;
  base: string | null;
  lines: readonly string[] | null;
}

/** What the export says about the changes. */
export type ChangesExport = ReviewChanges;

export interface ChangesModule {
  /** The last answer; null outside a repository, in the browser and before the first. */
  readonly answer: Signal<ChangesAnswer | null>;
  /** The base asked for: null for HEAD. */
  readonly base: Signal<string | null>;
  readonly bases: Signal<BasesAnswer | null>;
  readonly viewed: Signal<ViewedMarks>;
  /** Why the last refresh failed; "" otherwise. */
  readonly error: Signal<string>;
  readonly showOld: Signal<boolean>;
  readonly oldLines: Signal<OldLines | null>;
  readonly byPath: ReadonlySignal<ReadonlyMap<string, ChangedFile>>;
  readonly dirs: ReadonlySignal<ReadonlySet<string>>;
  /** Whether the folder has changes to show: a tab of its own. */
  readonly available: ReadonlySignal<boolean>;
  refresh(): Promise<void>;
  setBase(base: string | null): Promise<void>;
  loadBases(): Promise<void>;
  /** Marks the file (the open one by default) viewed, or takes the mark away. */
  toggleViewed(path?: string): void;
  toggleOld(): void;
  /** Loads the base's lines of `path` unless they are there or on their way. */
  wantOld(path: string): void;
  open(path: string): Promise<void>;
  step(dir: 1 | -1): Promise<string | null>;
  exportInfo(): ChangesExport | null;
}

export function createChanges(deps: ChangesDeps): ChangesModule {
  const { git, rootRef, currentPath, viewed } = deps;
  const answer = signal<ChangesAnswer | null>(null, 'changes.answer');
  const base = signal<string | null>(null, 'changes.base');
  const bases = signal<BasesAnswer | null>(null, 'changes.bases');
  const error = signal('', 'changes.error');
  const showOld = signal(false, 'changes.showOld');
  const oldLines = signal<OldLines | null>(null, 'changes.oldLines');
  const byPath = computed(() => new Map((answer.value?.files ?? []).map((f) => [f.path, f] as const)));
  const dirs = computed(() => changedDirs(answer.value?.files ?? []));
  const available = computed(() => answer.value !== null);
  let latest = 0;
  let lastText = 'null';
  let loadingOld: string | null = null;

  const rootOf = (): string | null => {
    const root = rootRef.peek()?.root;
    return typeof root === 'string' && root !== '' ? root : null;
  };

  async function refresh(): Promise<void> {
    const root = rootOf();
    const id = ++latest;
    if (git === null || root === null) {
      lastText = 'null';
      batch(() => {
        answer.value = null;
        error.value = '';
      });
      return;
    }
    const asked = base.peek();
    try {
      const next = await git.changes(root, asked);
      if (id !== latest || rootOf() !== root) return;
      const text = JSON.stringify(next);
      const before = answer.peek();
      if (text !== lastText) {
        lastText = text;
        batch(() => {
          answer.value = next;
          error.value = '';
        });
      } else if (error.peek() !== '') {
        error.value = '';
      }
      followOpenFile(before, next);
    } catch (failure) {
      if (id !== latest) return;
      console.error('Changes failed', failure);
      error.value = messageOf(failure);
    }
  }

  /** The open file changed again: read it anew (unless a comment is being written on it). */
  function followOpenFile(before: ChangesAnswer | null, next: ChangesAnswer | null): void {
    const path = currentPath.peek();
    if (path === null || before === null || next === null) return;
    const was = before.files.find((f) => f.path === path);
    const now = next.files.find((f) => f.path === path);
    if (was === now || (was && now && changeHash(was) === changeHash(now))) return;
    const old = oldLines.peek();
    if (old?.path === path) oldLines.value = null;
    if (deps.selection.peek() !== null) return;
    if (now?.status === 'deleted') void open(path);
    else void deps.openFile(path);
  }

  async function setBase(next: string | null): Promise<void> {
    if (next === base.peek()) return;
    batch(() => {
      base.value = next;
      oldLines.value = null;
    });
    await refresh();
  }

  async function loadBases(): Promise<void> {
    const root = rootOf();
    if (git === null || root === null) return;
    try {
      const answerNow = await git.bases(root);
      if (rootOf() === root) bases.value = answerNow;
    } catch (failure) {
      console.error('Bases failed', failure);
    }
  }

  function toggleViewed(path = currentPath.peek() ?? ''): void {
    const file = byPath.peek().get(path);
    if (file === undefined) return;
    const marks = { ...viewed.peek() };
    if (viewedState(file, marks) === 'viewed') delete marks[path];
    else marks[path] = changeHash(file);
    viewed.value = marks;
  }

  async function loadOld(path: string): Promise<readonly string[] | null> {
    const root = rootOf();
    if (git === null || root === null) return null;
    const file = byPath.peek().get(path);
    const asked = base.peek();
    loadingOld = path;
    try {
      const text = await git.oldText(root, asked, file?.oldPath ?? path);
      const lines = text === null ? null : splitLines(text);
      if (base.peek() === asked && currentPath.peek() === path) oldLines.value = { path, base: asked, lines };
      return lines;
    } catch (failure) {
      deps.statusMsg.value = `Old lines of ${path} failed: ${messageOf(failure)}`;
      return null;
    } finally {
      if (loadingOld === path) loadingOld = null;
    }
  }

  function wantOld(path: string): void {
    const have = oldLines.peek();
    if ((have?.path === path && have.base === base.peek()) || loadingOld === path) return;
    void loadOld(path);
  }

  function toggleOld(): void {
    showOld.value = !showOld.peek();
  }

  async function open(path: string): Promise<void> {
    const file = byPath.peek().get(path);
    if (file?.status !== 'deleted') {
      if (currentPath.peek() !== path) await deps.openFile(path);
      return;
    }
    // Gone from the disk: its text at the base, read-only.
    const lines = await loadOld(path);
    if (lines === null) return;
    batch(() => {
      currentPath.value = path;
      deps.currentLines.value = lines;
      deps.selection.value = null;
      oldLines.value = { path, base: base.peek(), lines };
      deps.statusMsg.value = `${path} — deleted since ${answer.peek() ? baseLabel(answer.peek()!.base) : 'the base'}`;
    });
  }

  async function step(dir: 1 | -1): Promise<string | null> {
    const order = listOrder(answer.peek()?.files ?? []);
    if (order.length === 0) {
      deps.statusMsg.value = 'No changed files.';
      return null;
    }
    const at = order.indexOf(currentPath.peek() ?? '');
    const index = at < 0 ? (dir > 0 ? 0 : order.length - 1) : (at + dir + order.length) % order.length;
    const path = order[index];
    await open(path);
    if (currentPath.peek() === path) deps.statusMsg.value = `Change ${index + 1}/${order.length} · ${path}`;
    return path;
  }

  function exportInfo(): ChangesExport | null {
    const now = answer.peek();
    if (now === null) return null;
    const marks = viewed.peek();
    const files = byPath.peek();
    return {
      rev: now.base.rev,
      commit: now.base.commit,
      files: now.files.map((f) => {
        const state = viewedState(f, marks);
        return { path: f.path, status: f.status, viewed: state === 'viewed', changedSinceViewed: state === 'changed' };
      }),
      touches: (file, range) => {
        const f = files.get(file);
        return f !== undefined && (f.status === 'added' || f.status === 'untracked' || touchesChanges(range, f.hunks));
      },
    };
  }

  return Object.freeze({
    answer,
    base,
    bases,
    viewed,
    error,
    showOld,
    oldLines,
    byPath,
    dirs,
    available,
    refresh,
    setBase,
    loadBases,
    toggleViewed,
    toggleOld,
    wantOld,
    open,
    step,
    exportInfo,
  });
}
