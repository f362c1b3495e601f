// The state every action module works on: the workspace's signals, the
// bridge, the review, and the two helpers all of them share. `createApp`
// makes one and hands it to each module; the views never see it whole.
import { signal, type Signal } from '../../runtime/signals';
import type { Bridge } from '../bridge';
import type { FileHead, PartialText } from '../file-head';
import { DEFAULT_RAG_URL } from '../clients/rag';
import { demoPlaceholder } from '../demo';
import { pendingBusy, type BusyWriter } from '../pending';
import type { ReviewModule } from '../review';
import type { FolderRef, LineRange, TreeEntry } from '../types';
import { createQuestions, type Questions } from './questions';
import { createSessions, type Sessions } from './session';

export const DEFAULT_MCP_URL = 'http://localhost:7145';
export const INITIAL_STATUS = 'Open a Glimra project folder to begin.';

/** Which list the left pane shows; the centre shows the plan editor for "plans", else the code. */
export type PaneMode = 'files' | 'plans' | 'search' | 'changes';
export type McpStatus = 'disconnected' | 'connecting' | 'connected' | 'error';

/**
 * A download the browser may have held back, offered again from the status
 * line while `status` is the message shown: a click is a gesture of its own,
 * which the browser lets download one file.
 */
export interface DownloadRetry {
  status: string;
  label: string;
  run(): Promise<void>;
}

/** The bridge operations the workspace uses. */
export type AppBridge = Pick<
  Bridge,
  'pickFolder' | 'readTree' | 'readFile' | 'writeFile' | 'writeBundle' | 'appendLive' | 'httpRequest'
> &
  Partial<Pick<Bridge, 'watchFolder' | 'listFolder' | 'readFileHead'>>;

export interface Workspace {
  readonly bridge: AppBridge;
  /** The page runs in an ordinary browser tab: files are downloaded. */
  readonly browser: boolean;
  readonly review: ReviewModule;
  readonly now: () => Date;
  readonly rootRef: Signal<FolderRef | null>;
  readonly tree: Signal<readonly TreeEntry[]>;
  /** Folders of the listing whose entries may be missing (the listing stopped at its limit). */
  readonly cutDirs: Signal<ReadonlySet<string>>;
  /** Folders whose own entries filled a listing: the rest of each lists on request. */
  readonly restDirs: Signal<ReadonlySet<string>>;
  readonly treeFilter: Signal<string>;
  readonly expanded: Signal<ReadonlySet<string>>;
  readonly currentPath: Signal<string | null>;
  readonly currentLines: Signal<readonly string[]>;
  /** Set while the open file shows only its head (`lines` is what currentLines holds). */
  readonly partialText: Signal<PartialText | null>;
  readonly selection: Signal<LineRange | null>;
  /** What the status bar shows as under way. */
  readonly busyText: Signal<string>;
  /** Actions write labels here in start/end pairs; busyText shows the latest pending. */
  readonly busy: BusyWriter;
  readonly statusMsg: Signal<string>;
  readonly paneMode: Signal<PaneMode>;
  readonly liveHandoff: Signal<boolean>;
  readonly ragUrl: Signal<string>;
  readonly mcpUrl: Signal<string>;
  readonly mcpStatus: Signal<McpStatus>;
  readonly planPath: Signal<string | null>;
  readonly planText: Signal<string>;
  readonly planDirty: Signal<boolean>;
  readonly retryDownload: Signal<DownloadRetry | null>;
  /** The open folder's session; every asynchronous step checks it. */
  readonly sessions: Sessions;
  /** What the reviewer is being asked, and how to ask. */
  readonly questions: Questions;
  /** The demo project's texts, by path, once the demo is loaded. */
  readonly demoFiles: Map<string, string>;
  /** Logs a failure and says it in the status line, after `label`. */
  reportError(error: unknown, label: string): void;
  /** The open project's file: from the demo texts (the empty root), or read through the bridge. */
  readProjectFile(ref: FolderRef, path: string): Promise<string>;
  /** The same file, a large one's head first where the host can answer one. */
  readProjectHead(ref: FolderRef, path: string): Promise<FileHead>;
  /** Asks before unsaved plan edits are thrown away; call it only while `planDirty`. */
  confirmDropPlan(): Promise<boolean>;
}

/** A failure's message: its own `message` when it has one, else its text. */
export function messageOf(error: unknown): string {
  const message = typeof error === 'object' && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message !== '' ? message : String(error);
}

export function createWorkspace(bridge: AppBridge, review: ReviewModule, now: () => Date, browser = false): Workspace {
  const busyText = signal('', 'app.busy');
  const statusMsg = signal(INITIAL_STATUS, 'app.statusMsg');
  const demoFiles = new Map<string, string>();
  const planPath = signal<string | null>(null, 'app.planPath');
  const questions = createQuestions();
  const readProjectFile = (ref: FolderRef, path: string): Promise<string> =>
    ref.root === '' ? Promise.resolve(demoFiles.get(path) ?? demoPlaceholder(path)) : bridge.readFile(ref.root, path);
  return {
    bridge,
    browser,
    review,
    now,
    rootRef: signal<FolderRef | null>(null, 'app.rootRef'),
    tree: signal<readonly TreeEntry[]>([], 'app.tree'),
    cutDirs: signal<ReadonlySet<string>>(new Set(), 'app.cutDirs'),
    restDirs: signal<ReadonlySet<string>>(new Set(), 'app.restDirs'),
    treeFilter: signal('', 'app.treeFilter'),
    expanded: signal<ReadonlySet<string>>(new Set(), 'app.expanded'),
    currentPath: signal<string | null>(null, 'app.currentPath'),
    currentLines: signal<readonly string[]>([], 'app.currentLines'),
    partialText: signal<PartialText | null>(null, 'app.partialText'),
    selection: signal<LineRange | null>(null, 'app.selection'),
    busyText,
    busy: pendingBusy(busyText),
    statusMsg,
    paneMode: signal<PaneMode>('files', 'app.paneMode'),
    liveHandoff: signal(false, 'app.liveHandoff'),
    ragUrl: signal(DEFAULT_RAG_URL, 'app.ragUrl'),
    mcpUrl: signal(DEFAULT_MCP_URL, 'app.mcpUrl'),
    mcpStatus: signal<McpStatus>('disconnected', 'app.mcpStatus'),
    planPath,
    planText: signal('', 'app.planText'),
    planDirty: signal(false, 'app.planDirty'),
    retryDownload: signal<DownloadRetry | null>(null, 'app.retryDownload'),
    sessions: createSessions(),
    questions,
    demoFiles,
    reportError(error, label) {
      console.error(label, error);
      statusMsg.value = `${label}: ${messageOf(error)}`;
    },
    readProjectFile,
    async readProjectHead(ref, path) {
      if (ref.root !== '' && bridge.readFileHead !== undefined) return bridge.readFileHead(ref.root, path);
      return { text: await readProjectFile(ref, path), whole: true, lines: 0, lastLength: 0 };
    },
    confirmDropPlan() {
      return questions.confirm(`Discard unsaved changes to ${planPath.peek() ?? 'the plan'}?`, 'Discard');
    },
  };
}
