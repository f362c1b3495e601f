// Opening a project: a folder (from the dialog or the command line) or the
// demo, its stack detected from the tree and the dependency files; then its
// files, one at a time, and the folders the tree shows open.
//
// A listing stops at the page's limit; a folder it left unfinished is listed
// on its own when the reviewer opens it in the tree (or anything opens it
// for them), and its entries take the place of the partial ones.
//
// A review belongs to its folder. Opening a folder (or the demo) ends the
// session of the one open before: its draft is saved at once, and the
// review, open file, selection, plan under edit and listing are cleared
// before the new folder's own are loaded. Every answer that arrives after a
// newer session began, or after a newer file was asked for, is dropped.
import { batch } from '../../runtime/signals';
import { folderLabel } from '../bridge';
import { DEMO_FILES, DEMO_FOLDER, DEMO_TREE, demoProject } from '../demo';
import { DEP_FILES, detectStack, layoutRootsFor } from '../detect';
import { afterPaint, previewOf, type PartialText } from '../file-head';
import { splitLines } from '../lines';
import {
  cutAfter,
  cutStatus,
  lastNameIn,
  PAGE_MAX_ENTRIES,
  REST_STATUS,
  restAfter,
  withFolder,
  type Listing,
} from '../listing/cut';
import type { FolderRef, FolderRoot, WalkNotes } from '../types';
import { isMissing } from '../anchors/follow';
import type { DraftsModule } from './drafts';
import type { FolderSession } from './session';
import type { Workspace } from './workspace';

/** Entries listed first when a folder opens: its first screen and well beyond. */
export const FIRST_SCREEN_ENTRIES = 2_000;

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
  /** Opens the folder at an absolute path (a recent review), as "Open folder…" would. */
  openFolderAt(path: string): Promise<void>;
  /** Synchronous unless a question about unsaved plan edits must be answered first. */
  loadDemo(): Promise<void>;
  openFile(path: string): Promise<void>;
  toggleDir(path: string, forceOpen?: boolean): void;
  /** Lists what follows the last listed name of a folder whose own entries filled a listing. */
  listRest(folder: string): Promise<void>;
}

function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function createFolderActions(
  ws: Workspace,
  drafts: DraftsModule,
  initialFolder: (() => Promise<string | null>) | undefined,
  listLimit: () => number = () => PAGE_MAX_ENTRIES,
  /** Hears each file's text as read to be shown, before it is; null when the file is gone. */
  onFileText: (path: string, text: string | null) => void = () => {},
): FolderActions {
  const { bridge, review, rootRef, tree, cutDirs, restDirs, expanded, busy, statusMsg, sessions } = ws;
  const fileRead = sessions.latest();
  /**
   * Unfinished folders being listed now, and those not to list again until
   * opened anew: their listing failed, or they alone hold more entries than
   * the limit (listing them again would give the same).
   */
  const listing = new Set<string>();
  const settled = new Set<string>();

  function list(root: FolderRoot, relPath: string, notes?: WalkNotes, after?: string, limit = listLimit()): Promise<Listing> {
    if (bridge.listFolder) return bridge.listFolder(root, relPath, limit, notes, after);
    return bridge.readTree(root, limit, notes).then((entries) => ({ entries, cut: [], rest: [] }));
  }

  /**
   * Lists an opened folder. One with more entries than a first screen needs
   * is listed twice: its first entries are shown at once, and the whole
   * listing, which takes seconds for a large project, takes their place
   * when it comes. Meanwhile the first listing's unfinished folders list
   * themselves when opened, as after any cut listing.
   */
  async function listOpened(root: FolderRoot, notes: WalkNotes, session: FolderSession): Promise<Listing> {
    // Without a listing that tells a cut, a short one could pass for whole.
    if (bridge.listFolder === undefined || listLimit() <= FIRST_SCREEN_ENTRIES) return list(root, '', notes);
    const first = await list(root, '', notes, undefined, FIRST_SCREEN_ENTRIES);
    if (first.cut.length === 0 || !sessions.isCurrent(session)) return first;
    batch(() => {
      tree.value = first.entries;
      cutDirs.value = new Set(first.cut);
      restDirs.value = new Set(first.rest);
    });
    notes.unreadableDirs = 0;
    notes.unnamed = 0;
    return list(root, '', notes);
  }

  /** Lists every unfinished folder that is open, outermost first. */
  function listOpenFolders(): void {
    const open = expanded.peek();
    // A folder inside one being listed waits for it: that listing may hold it whole.
    const byDepth = [...cutDirs.peek()].sort((a, b) => a.length - b.length);
    for (const folder of byDepth) {
      if (folder === '' || !open.has(folder) || listing.has(folder) || settled.has(folder)) continue;
      if ([...listing].some((outer) => folder.startsWith(`${outer}/`))) continue;
      void listFolder(folder);
    }
  }

  async function listFolder(folder: string): Promise<void> {
    const ref = rootRef.peek();
    if (ref === null) return;
    const session = sessions.current();
    listing.add(folder);
    busy.value = `Listing ${folder}…`;
    try {
      const listed = await list(ref.root, folder);
      if (!sessions.isCurrent(session)) return;
      if (listed.cut.includes(folder)) settled.add(folder);
      batch(() => {
        tree.value = withFolder(tree.peek(), folder, listed.entries);
        cutDirs.value = cutAfter(cutDirs.peek(), folder, listed.cut);
        restDirs.value = restAfter(restDirs.peek(), folder, listed.rest);
      });
    } catch (error) {
      if (!sessions.isCurrent(session)) return;
      settled.add(folder);
      ws.reportError(error, `List ${folder} failed`);
    } finally {
      busy.value = '';
      if (sessions.isCurrent(session)) {
        listing.delete(folder);
        listOpenFolders();
      }
    }
  }

  async function listRest(folder: string): Promise<void> {
    const ref = rootRef.peek();
    const after = lastNameIn(tree.peek(), folder);
    if (ref === null || after === null || !restDirs.peek().has(folder) || listing.has(folder)) return;
    const session = sessions.current();
    listing.add(folder);
    busy.value = `Listing ${folder === '' ? ref.label : folder}…`;
    try {
      const listed = await list(ref.root, folder, undefined, after);
      if (!sessions.isCurrent(session)) return;
      // Everything listed follows the last name: nothing listed before comes again.
      batch(() => {
        tree.value = [...tree.peek(), ...listed.entries];
        const cut = new Set(cutDirs.peek());
        cut.delete(folder);
        for (const path of listed.cut) cut.add(path);
        cutDirs.value = cut;
        const rest = new Set(restDirs.peek());
        rest.delete(folder);
        for (const path of listed.rest) rest.add(path);
        restDirs.value = rest;
      });
    } catch (error) {
      if (sessions.isCurrent(session)) ws.reportError(error, `List ${folder === '' ? ref.label : folder} failed`);
    } finally {
      busy.value = '';
      if (sessions.isCurrent(session)) {
        listing.delete(folder);
        listOpenFolders();
      }
    }
  }

  /** Ends the open folder's session and begins the one of `folder`. */
  function beginSession(folder: FolderRef): FolderSession {
    // The old folder's pending changes are saved before its review is cleared.
    drafts.endSession(() =>
      batch(() => {
        review.comments.value = [];
        review.audit.value = null;
        review.instructions.value = '';
        review.project.value = null;
        ws.currentPath.value = null;
        ws.currentLines.value = [];
        ws.partialText.value = null;
        ws.selection.value = null;
        ws.planPath.value = null;
        ws.planText.value = '';
        ws.planDirty.value = false;
        tree.value = [];
        cutDirs.value = new Set();
        restDirs.value = new Set();
      }),
    );
    listing.clear();
    settled.clear();
    const session = sessions.begin(folder);
    rootRef.value = folder;
    return session;
  }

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

  async function openFolderAt(path: string): Promise<void> {
    await openFolderFrom(async () => ({ root: path, label: folderLabel(path) }));
  }

  async function openFolderFrom(pick: () => Promise<FolderRef | null>): Promise<void> {
    let session: FolderSession | null = null;
    try {
      busy.value = 'Opening folder…';
      const picked = await pick().catch((error: unknown) => {
        // A browser picker the reviewer closed is a cancel, as on the desktop.
        if (isAbort(error)) return null;
        throw error;
      });
      if (picked === null) return;
      if (ws.planDirty.peek() && !(await ws.confirmDropPlan())) return;
      session = beginSession(picked);
      statusMsg.value = `Scanning ${picked.label}…`;
      const notes: WalkNotes = { unreadableDirs: 0, unnamed: 0 };
      const listed = await listOpened(picked.root, notes, session);
      if (!sessions.isCurrent(session)) return;
      const entries = listed.entries;
      batch(() => {
        tree.value = entries;
        cutDirs.value = new Set(listed.cut);
        restDirs.value = new Set(listed.rest);
      });
      // The folder opens without its watch if the watch fails to start.
      bridge.watchFolder?.(picked.root).catch((error: unknown) => console.warn('folder watch failed', error));
      const texts: Record<string, string> = {};
      for (const name of DEP_FILES) {
        if (!entries.some((e) => e.path === name)) continue;
        try {
          texts[name] = await bridge.readFile(picked.root, name);
        } catch {
          // an unreadable dependency file counts as absent
        }
      }
      if (!sessions.isCurrent(session)) return;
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
        const said =
          (stack
            ? `Detected ${stack.label} (${Math.round(detected.confidence * 100)}% confident).`
            : `Opened ${picked.label}. Could not confidently detect a Glimra stack.`) +
          listingRemarks(notes, typeof picked.root !== 'string');
        const rest = listed.rest.includes('') ? `. ${REST_STATUS}` : '';
        statusMsg.value = listed.cut.length > 0 ? `${said} ${cutStatus(listLimit())}${rest}` : said;
      });
      listOpenFolders();
      await drafts.folderOpened(session, entries);
    } catch (error) {
      // A failure of a folder that is no longer open is no news.
      if (session === null || sessions.isCurrent(session)) ws.reportError(error, 'Open folder failed');
    } finally {
      busy.value = '';
    }
  }

  async function loadDemo(): Promise<void> {
    if (ws.planDirty.peek() && !(await ws.confirmDropPlan())) return;
    for (const [path, text] of Object.entries(DEMO_FILES)) ws.demoFiles.set(path, text);
    beginSession({ ...DEMO_FOLDER });
    batch(() => {
      tree.value = DEMO_TREE;
      review.project.value = demoProject();
      expanded.value = new Set();
      statusMsg.value = DEMO_STATUS;
    });
  }

  async function openFile(path: string): Promise<void> {
    const ref = rootRef.peek();
    if (ref === null) return;
    // Only the latest file asked for, in the folder still open, is shown.
    const ticket = fileRead();
    // The open file read again keeps its selection (and the composer on it).
    const again = ws.currentPath.peek() === path;
    let preview: PartialText | null = null;
    // A head still shown is completed even when a later file was asked for:
    // that one may fail, and this one stays on screen until another replaces it.
    const wanted = () => ticket.live() || (preview !== null && ws.partialText.peek() === preview);
    try {
      busy.value = `Opening ${path}…`;
      // A large file shows its head first, unless it is already shown whole.
      const head = again ? null : await ws.readProjectHead(ref, path);
      if (!ticket.live()) return;
      if (head !== null && !head.whole) {
        preview = previewOf(head);
        const shown = preview;
        batch(() => {
          ws.currentPath.value = path;
          ws.currentLines.value = shown.lines;
          ws.partialText.value = shown;
          ws.selection.value = null;
          statusMsg.value = `${path} — ${shown.lines.length} lines`;
        });
        // The rest once the head is painted: its answer would hold that paint back.
        await afterPaint();
        if (!wanted()) return;
      }
      const text = head?.whole ? head.text : await ws.readProjectFile(ref, path);
      if (!wanted()) return;
      const lines = splitLines(text);
      const kept = again || preview !== null ? ws.selection.peek() : null;
      batch(() => {
        onFileText(path, text);
        ws.currentPath.value = path;
        ws.currentLines.value = lines;
        ws.partialText.value = null;
        // So does one made while the head was shown.
        ws.selection.value = kept !== null && kept.end <= lines.length ? kept : null;
        statusMsg.value = `${path} — ${lines.length} lines`;
      });
    } catch (error) {
      if (!wanted()) return;
      if (isMissing(error)) onFileText(path, null);
      // A head shown without the rest of its file is taken back.
      if (preview !== null && ws.partialText.peek() === preview) {
        batch(() => {
          ws.currentPath.value = null;
          ws.currentLines.value = [];
          ws.partialText.value = null;
          ws.selection.value = null;
        });
      }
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
    if (next.has(path)) {
      settled.delete(path);
      listOpenFolders();
    }
  }

  return { openFolder, openInitialFolder, openFolderAt, loadDemo, openFile, toggleDir, listRest };
}
