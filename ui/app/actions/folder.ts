// Opening a project: a folder (from the dialog or the command line) or the
// demo, its stack detected from the tree and the dependency files; then its
// files, one at a time, and the folders the tree shows open.
import { batch } from '../../runtime/signals';
import { DEFAULT_MAX_ENTRIES, folderLabel } from '../bridge';
import { DEMO_FILES, DEMO_FOLDER, DEMO_TREE, demoProject } from '../demo';
import { DEP_FILES, detectStack, layoutRootsFor } from '../detect';
import { splitLines } from '../lines';
import type { FolderRef, WalkNotes } from '../types';
import type { DraftsModule } from './drafts';
import type { Workspace } from './workspace';

export const DEMO_STATUS =
  'Loaded demo glimra-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.';

/** Said once per folder opened in a browser: Chromium leaves such names out of a listing without a word. */
export const HIDDEN_NAMES =
  'The browser hides some names (reserved ones such as aux.c or con.py, names ending in a dot or a space, names that are not UTF-8); the desktop app lists them.';

/** What the listing left out, as sentences for the status line after opening. */
export function listingRemarks(notes: WalkNotes, browser: boolean): string {
  const n = notes.unreadableDirs;
  const skipped = n > 0 ? ` Skipped ${n} folder${n === 1 ? '' : 's'} that could not be read.` : '';
  return browser ? `${skipped} ${HIDDEN_NAMES}` : skipped;
}

export interface FolderActions {
  openFolder(): Promise<void>;
  /** Opens the folder named on the command line, as "Open folder…" would. */
  openInitialFolder(): Promise<void>;
  loadDemo(): void;
  openFile(path: string): Promise<void>;
  toggleDir(path: string, forceOpen?: boolean): void;
}

function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function createFolderActions(
  ws: Workspace,
  drafts: DraftsModule,
  initialFolder: (() => Promise<string | null>) | undefined,
): FolderActions {
  const { bridge, review, rootRef, tree, expanded, busy, statusMsg } = ws;

  async function openFolder(): Promise<void> {
    await openFolderFrom(() => bridge.pickFolder());
  }

  async function openInitialFolder(): Promise<void> {
    const path = await initialFolder?.().catch((error: unknown) => {
      ws.reportError(error, 'Open folder failed');
      return null;
    });
    if (typeof path === 'string' && path !== '') {
      await openFolderFrom(async () => ({ root: path, label: folderLabel(path) }));
    }
  }

  async function openFolderFrom(pick: () => Promise<FolderRef | null>): Promise<void> {
    try {
      busy.value = 'Opening folder…';
      const picked = await pick().catch((error: unknown) => {
        // A browser picker the reviewer closed is a cancel, as on the desktop.
        if (isAbort(error)) return null;
        throw error;
      });
      if (picked === null) return;
      rootRef.value = picked;
      statusMsg.value = `Scanning ${picked.label}…`;
      const notes: WalkNotes = { unreadableDirs: 0, unnamed: 0 };
      const entries = await bridge.readTree(picked.root, DEFAULT_MAX_ENTRIES, notes);
      tree.value = entries;
      const texts: Record<string, string> = {};
      for (const name of DEP_FILES) {
        if (!entries.some((e) => e.path === name)) continue;
        try {
          texts[name] = await bridge.readFile(picked.root, name);
        } catch {
          // an unreadable dependency file counts as absent
        }
      }
      const detected = detectStack(entries, texts);
      const stack = detected.stack;
      batch(() => {
        review.project.value = {
          label: picked.label,
          stack: stack?.id ?? null,
          stackLabel: stack?.label ?? 'unknown',
          language: stack?.language ?? 'text',
          confidence: detected.confidence,
          evidence: detected.evidence,
          layoutRoots: layoutRootsFor(stack, entries),
        };
        statusMsg.value =
          (stack
            ? `Detected ${stack.label} (${Math.round(detected.confidence * 100)}% confident).`
            : `Opened ${picked.label}. Could not confidently detect a Glimra stack.`) +
          listingRemarks(notes, typeof picked.root !== 'string');
      });
      await drafts.folderOpened(picked, entries);
    } catch (error) {
      ws.reportError(error, 'Open folder failed');
    } finally {
      busy.value = '';
    }
  }

  function loadDemo(): void {
    for (const [path, text] of Object.entries(DEMO_FILES)) ws.demoFiles.set(path, text);
    batch(() => {
      rootRef.value = { ...DEMO_FOLDER };
      tree.value = DEMO_TREE;
      review.project.value = demoProject();
      expanded.value = new Set();
      statusMsg.value = DEMO_STATUS;
    });
  }

  async function openFile(path: string): Promise<void> {
    const ref = rootRef.peek();
    if (ref === null) return;
    try {
      busy.value = `Opening ${path}…`;
      const lines = splitLines(await ws.readProjectFile(ref, path));
      batch(() => {
        ws.currentPath.value = path;
        ws.currentLines.value = lines;
        ws.selection.value = null;
        statusMsg.value = `${path} — ${lines.length} lines`;
      });
    } catch (error) {
      ws.reportError(error, `Open ${path} failed`);
    } finally {
      busy.value = '';
    }
  }

  function toggleDir(path: string, forceOpen = false): void {
    const next = new Set(expanded.peek());
    if (forceOpen || !next.has(path)) next.add(path);
    else next.delete(path);
    expanded.value = next;
  }

  return { openFolder, openInitialFolder, loadDemo, openFile, toggleDir };
}
