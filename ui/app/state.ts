// The workspace: every piece of page state as a signal, and the actions the
// views call. Actions reach the outside only through the bridge and the two
// clients, catch their own failures and report them in the status line.
// Each concern keeps its actions in a module of its own under actions/;
// `createApp` gives them the shared workspace and composes what they return
// into the one frozen module the views receive.
import { signal, type ReadonlySignal, type Signal } from '../runtime/signals';
import { createAuditActions } from './actions/audit';
import { createAnchorFollow, type AnchorFollow } from './anchors/follow';
import { createCommentActions, type CommentInput, type LiveType } from './actions/comments';
import { createDrafts, type DraftsModule } from './actions/drafts';
import { createExport } from './actions/export';
import { createFolderActions } from './actions/folder';
import { createGroundingActions } from './actions/grounding';
import { createPlanActions } from './actions/plans';
import type { Questions } from './actions/questions';
import type { Sessions } from './actions/session';
import { createWorkspace, type AppBridge, type DownloadRetry, type McpStatus, type PaneMode } from './actions/workspace';
import { PAGE_MAX_ENTRIES } from './listing/cut';
import * as hostBridge from './bridge';
import { createChanges, type ChangesModule } from './changes/changes';
import { hostGit, type GitClient } from './changes/git';
import type { ViewedMarks } from './changes/model';
import type { McpConnection } from './clients/mcp';
import type { RagClient } from './clients/rag';
import type { PartialText } from './file-head';
import { memoryDraftStore, pageDraftStore, type DraftStore } from './draft-store';
import { on, type HostEvents } from './events';
import { countingDraftStore } from './recent/recent';
import { pageRecent } from './recent/page-recent';
import { createThreads, type ThreadsModule } from './threads/threads';
import { review as pageReview, type ReviewModule } from './review';
import type { AuditSnapshot, FolderRef, LineRange, RagHit, ReviewComment, TreeEntry } from './types';

export type { CommentInput, LiveType } from './actions/comments';
export type { AppBridge, DownloadRetry, McpStatus, PaneMode } from './actions/workspace';

export interface AppDeps {
  bridge: AppBridge;
  review: ReviewModule;
  /** The clock for live records and bundle times. */
  now?: () => Date;
  /** Where review drafts are kept; in memory when not given. */
  drafts?: DraftStore;
  /** The folder named on the command line, if any. */
  initialFolder?: () => Promise<string | null>;
  /** The host's git commands; none in the browser (and no Changes tab). */
  git?: GitClient | null;
  /** Events the desktop host sends (agent replies); none when not given. */
  events?: HostEvents;
  /** The page runs in an ordinary browser: files are downloaded, the live log stays in the tab. */
  browser?: boolean;
  /** How many entries a listing holds before the rest is left to be listed folder by folder. */
  listLimit?: () => number;
}

export interface AppModule {
  /** Comments kept on their lines as the files change. */
  readonly anchors: AnchorFollow;
  addCommentForSelection(input?: CommentInput): ReviewComment | null;
  /** Whether the page runs in an ordinary browser tab rather than the desktop app. */
  readonly browser: boolean;
  readonly busy: Signal<string>;
  readonly changes: ChangesModule;
  connectMcp(): Promise<McpConnection | null>;
  currentLanguage(): string;
  readonly currentLines: Signal<readonly string[]>;
  /** Set while the open file shows only its head; its `lines` are then what `currentLines` holds. */
  readonly partialText: ReadonlySignal<PartialText | null>;
  readonly currentPath: Signal<string | null>;
  /** Folders whose entries may be missing from `tree`: listed when opened in the tree. */
  readonly cutDirs: ReadonlySignal<ReadonlySet<string>>;
  /** Folders whose own entries filled a listing; `listRest` lists what follows. */
  readonly restDirs: ReadonlySignal<ReadonlySet<string>>;
  listRest(folder: string): Promise<void>;
  readonly drafts: DraftsModule;
  readonly expanded: Signal<ReadonlySet<string>>;
  exportBundle(): Promise<void>;
  groundComment(id: string, query: string): Promise<RagHit[]>;
  readonly liveHandoff: Signal<boolean>;
  loadDemo(): Promise<void>;
  mcpSearch(query: string): Promise<unknown>;
  readonly mcpStatus: Signal<McpStatus>;
  readonly mcpUrl: Signal<string>;
  /** Without a path, the first free name after plan/new-plan.md. */
  newPlan(path?: string): Promise<void>;
  /** The plan's text as typed in the editor. */
  editPlan(text: string): void;
  /** "+ New": asks for the new plan's name, offering the first free one. */
  askNewPlan(): Promise<void>;
  openFile(path: string): Promise<void>;
  openFolder(): Promise<void>;
  /** Opens the folder named on the command line, as "Open folder…" would. */
  openInitialFolder(): Promise<void>;
  /** Opens the folder at an absolute path (a recent review), as "Open folder…" would. */
  openFolderAt(path: string): Promise<void>;
  openPlan(path: string): Promise<void>;
  readonly paneMode: Signal<PaneMode>;
  readonly planDirty: Signal<boolean>;
  planFiles(): TreeEntry[];
  readonly planPath: Signal<string | null>;
  readonly planText: Signal<string>;
  /** What the reviewer is being asked (the page shows it as a dialog). */
  readonly questions: Questions;
  ragClient(): RagClient;
  readonly ragUrl: Signal<string>;
  readonly retryDownload: Signal<DownloadRetry | null>;
  readonly review: ReviewModule;
  /** Removes a comment and, with Live handoff on, tells the agent. */
  removeComment(id: string): void;
  readonly rootRef: Signal<FolderRef | null>;
  runAudit(): Promise<AuditSnapshot | null>;
  savePlan(): Promise<void>;
  readonly selection: Signal<LineRange | null>;
  /** The open folder's session, for the tools beside the workspace to check. */
  readonly sessions: Sessions;
  snippetFor(start: number, end: number): string;
  readonly statusMsg: Signal<string>;
  streamLive(type: LiveType, payload: object): Promise<void>;
  readonly threads: ThreadsModule;
  toggleDir(path: string, forceOpen?: boolean): void;
  readonly tree: Signal<readonly TreeEntry[]>;
  readonly treeFilter: Signal<string>;
}

export function createApp(deps: AppDeps): AppModule {
  const ws = createWorkspace(deps.bridge, deps.review, deps.now ?? (() => new Date()), deps.browser ?? false);
  // Viewed marks live with the changes and are saved with the draft.
  const viewed = signal<ViewedMarks>({}, 'changes.viewed');
  const threads = createThreads({
    review: ws.review,
    now: ws.now,
    statusMsg: ws.statusMsg,
    stream: (type, payload) => void comments.streamLive(type, payload),
  });
  const comments = createCommentActions(ws, { current: () => threads.reviewId.peek(), ensure: threads.ensureReviewId });
  const plans = createPlanActions(ws, comments.streamLive);
  const drafts = createDrafts({
    threads,
    viewed,
    store: deps.drafts ?? memoryDraftStore(),
    review: ws.review,
    sessions: ws.sessions,
    plan: { path: ws.planPath, text: ws.planText, dirty: ws.planDirty, restore: (path, text) => plans.restorePlan(path, text) },
    statusMsg: ws.statusMsg,
    readFile: (root, relPath) => ws.bridge.readFile(root, relPath),
    reportError: ws.reportError,
    now: ws.now,
  });
  deps.events?.on('replies', (event) => {
    const open = ws.rootRef.peek();
    if (open !== null && open.root === event.root) threads.receive(event);
  });
  function removeComment(id: string): void {
    if (!ws.review.comments.peek().some((c) => c.id === id)) return;
    ws.review.removeComment(id);
    threads.removed(id);
  }
  const anchors = createAnchorFollow({
    review: ws.review,
    sessions: ws.sessions,
    read: (path) => {
      const ref = ws.rootRef.peek();
      return ref === null ? Promise.reject(new Error('No folder is open.')) : ws.readProjectFile(ref, path);
    },
    currentPath: ws.currentPath,
    currentLines: ws.currentLines,
    selection: ws.selection,
    reviewId: () => threads.reviewId.peek(),
    stream: (record) => void comments.streamLive('anchor', record),
  });
  deps.events?.on('files-changed', (event) => {
    if (ws.rootRef.peek()?.root === event.root) anchors.changed(event.paths);
  });
  const folder = createFolderActions(ws, drafts, deps.initialFolder, deps.listLimit, anchors.check);
  const changes = createChanges({
    git: deps.git ?? null,
    rootRef: ws.rootRef,
    currentPath: ws.currentPath,
    currentLines: ws.currentLines,
    selection: ws.selection,
    statusMsg: ws.statusMsg,
    viewed,
    openFile: folder.openFile,
  });
  return Object.freeze({
    anchors,
    browser: ws.browser,
    busy: ws.busyText,
    changes,
    currentLines: ws.currentLines,
    partialText: ws.partialText,
    currentPath: ws.currentPath,
    cutDirs: ws.cutDirs,
    restDirs: ws.restDirs,
    drafts,
    expanded: ws.expanded,
    liveHandoff: ws.liveHandoff,
    mcpStatus: ws.mcpStatus,
    mcpUrl: ws.mcpUrl,
    paneMode: ws.paneMode,
    planDirty: ws.planDirty,
    planPath: ws.planPath,
    planText: ws.planText,
    questions: ws.questions,
    ragUrl: ws.ragUrl,
    retryDownload: ws.retryDownload,
    review: ws.review,
    rootRef: ws.rootRef,
    selection: ws.selection,
    sessions: ws.sessions,
    statusMsg: ws.statusMsg,
    tree: ws.tree,
    treeFilter: ws.treeFilter,
    threads,
    removeComment,
    ...folder,
    ...comments,
    ...createAuditActions(ws),
    ...createGroundingActions(ws),
    planFiles: plans.planFiles,
    openPlan: plans.openPlan,
    newPlan: plans.newPlan,
    askNewPlan: plans.askNewPlan,
    editPlan: plans.editPlan,
    savePlan: plans.savePlan,
    exportBundle: createExport(ws, threads, () => changes.exportInfo(), () => drafts.flush()),
  });
}

/**
 * The page's listing limit. End-to-end tests lower it (a whole number put in
 * `window.__glimraListLimit` before a folder opens) to reach it without
 * generating a quarter of a million files.
 */
function pageListLimit(): number {
  const set = typeof window === 'undefined' ? undefined : (window as { __glimraListLimit?: unknown }).__glimraListLimit;
  return typeof set === 'number' && Number.isInteger(set) && set >= 0 ? set : PAGE_MAX_ENTRIES;
}

/** The page's workspace, on the real bridge and the page's review. */
export const app: AppModule = createApp({
  bridge: hostBridge,
  review: pageReview,
  drafts:
    pageRecent === null
      ? pageDraftStore(hostBridge)
      : countingDraftStore(pageDraftStore(hostBridge), (root, comments) => {
          pageRecent?.touch(root, { comments }).catch((error: unknown) => console.warn('the recent list was not updated', error));
        }),
  initialFolder: hostBridge.initialFolder,
  git: hostBridge.isDesktop ? hostGit(hostBridge.hostInvoke) : null,
  events: { on },
  browser: !hostBridge.isDesktop,
  listLimit: pageListLimit,
});
