// The workspace: every piece of page state as a signal, and the actions the
// views call. Actions reach the outside only through the bridge and the two
// clients, catch their own failures and report them in the status line.
import { batch, signal, type Signal } from '../runtime/signals';
import { createDrafts, type DraftsModule } from './actions/drafts';
import * as hostBridge from './bridge';
import { DEFAULT_MAX_ENTRIES, folderLabel, type Bridge } from './bridge';
import { McpClient, type McpConnection } from './clients/mcp';
import { DEFAULT_RAG_URL, RagClient } from './clients/rag';
import { withoutTrailingSlashes } from './clients/shared';
import { DEMO_FILES, DEMO_FOLDER, DEMO_TREE, demoPlaceholder, demoProject } from './demo';
import { memoryDraftStore, pageDraftStore, type DraftStore } from './draft-store';
import { DEP_FILES, detectStack, languageForPath, layoutRootsFor } from './detect';
import { pendingBusy } from './pending';
import { BUNDLE_DIR, review as pageReview, type ReviewModule } from './review';
import type { AuditSnapshot, FolderRef, LineRange, RagHit, ReviewComment, TreeEntry } from './types';

export const DEFAULT_MCP_URL = 'http://localhost:7145';
export const DEFAULT_PLAN_PATH = 'plan/new-plan.md';
export const INITIAL_STATUS = 'Open a Glimra project folder to begin.';
export const DEMO_STATUS =
  'Loaded demo glimra-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.';
export const AUDIT_REFUSAL = "Connect to the project's /__dev/mcp first.";
export const EXPORT_REFUSAL = 'No comments yet — add at least one before exporting.';

/** Which list the left pane shows; the centre shows the plan editor for "plans", else the code. */
export type PaneMode = 'files' | 'plans' | 'search';
export type McpStatus = 'disconnected' | 'connecting' | 'connected' | 'error';
export type LiveType = 'comment' | 'plan';

/** The bridge operations the workspace uses. */
export type AppBridge = Pick<
  Bridge,
  'pickFolder' | 'readTree' | 'readFile' | 'writeFile' | 'writeBundle' | 'appendLive' | 'httpRequest'
>;

export interface AppDeps {
  bridge: AppBridge;
  review: ReviewModule;
  /** The clock for live records and bundle times. */
  now?: () => Date;
  /** Where review drafts are kept; in memory when not given. */
  drafts?: DraftStore;
  /** The folder named on the command line, if any. */
  initialFolder?: () => Promise<string | null>;
}

export interface CommentInput {
  severity?: string;
  body?: string;
  tags?: readonly string[];
}

export interface AppModule {
  addCommentForSelection(input?: CommentInput): ReviewComment | null;
  readonly busy: Signal<string>;
  connectMcp(): Promise<McpConnection | null>;
  currentLanguage(): string;
  readonly currentLines: Signal<readonly string[]>;
  readonly currentPath: Signal<string | null>;
  readonly drafts: DraftsModule;
  readonly expanded: Signal<ReadonlySet<string>>;
  exportBundle(): Promise<void>;
  groundComment(id: string, query: string): Promise<RagHit[]>;
  readonly liveHandoff: Signal<boolean>;
  loadDemo(): void;
  mcpSearch(query: string): Promise<unknown>;
  readonly mcpStatus: Signal<McpStatus>;
  readonly mcpUrl: Signal<string>;
  newPlan(path?: string): void;
  openFile(path: string): Promise<void>;
  openFolder(): Promise<void>;
  /** Opens the folder named on the command line, as "Open folder…" would. */
  openInitialFolder(): Promise<void>;
  openPlan(path: string): Promise<void>;
  readonly paneMode: Signal<PaneMode>;
  readonly planDirty: Signal<boolean>;
  planFiles(): TreeEntry[];
  readonly planPath: Signal<string | null>;
  readonly planText: Signal<string>;
  ragClient(): RagClient;
  readonly ragUrl: Signal<string>;
  readonly review: ReviewModule;
  readonly rootRef: Signal<FolderRef | null>;
  runAudit(): Promise<AuditSnapshot | null>;
  savePlan(): Promise<void>;
  readonly selection: Signal<LineRange | null>;
  snippetFor(start: number, end: number): string;
  readonly statusMsg: Signal<string>;
  streamLive(type: LiveType, payload: object): Promise<void>;
  toggleDir(path: string, forceOpen?: boolean): void;
  readonly tree: Signal<readonly TreeEntry[]>;
  readonly treeFilter: Signal<string>;
}

/** Lines as the code view shows them: a final line break gives a last, empty line. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The seven-line skeleton of a new plan, titled after its file. */
export function planTemplate(path: string): string {
  const name = lastSegment(path);
  const title = name.endsWith('.md') ? name.slice(0, -3) : name;
  return `# ${title}\n\n## Goal\n\n## Steps\n\n1. \n`;
}

const PLAN_NAME = /^(plan|roadmap|todo)\.md$/i;
const PLAN_DIR = /^plans?$/i;

export function isPlanFile(entry: TreeEntry): boolean {
  if (!entry.isFile || !entry.path.toLowerCase().endsWith('.md')) return false;
  const segments = entry.path.split('/');
  const name = segments.pop() ?? '';
  return segments.some((s) => PLAN_DIR.test(s)) || PLAN_NAME.test(name) || entry.path.startsWith('.glimra/review/');
}

function messageOf(error: unknown): string {
  const message = typeof error === 'object' && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message !== '' ? message : String(error);
}

export function createApp(deps: AppDeps): AppModule {
  const { bridge, review } = deps;
  const now = deps.now ?? (() => new Date());

  const rootRef = signal<FolderRef | null>(null, 'app.rootRef');
  const tree = signal<readonly TreeEntry[]>([], 'app.tree');
  const treeFilter = signal('', 'app.treeFilter');
  const expanded = signal<ReadonlySet<string>>(new Set(), 'app.expanded');
  const currentPath = signal<string | null>(null, 'app.currentPath');
  const currentLines = signal<readonly string[]>([], 'app.currentLines');
  const selection = signal<LineRange | null>(null, 'app.selection');
  const busyText = signal('', 'app.busy');
  // Actions write labels here in start/end pairs; busyText shows the latest pending.
  const busy = pendingBusy(busyText);
  const statusMsg = signal(INITIAL_STATUS, 'app.statusMsg');
  const paneMode = signal<PaneMode>('files', 'app.paneMode');
  const liveHandoff = signal(false, 'app.liveHandoff');
  const ragUrl = signal(DEFAULT_RAG_URL, 'app.ragUrl');
  const mcpUrl = signal(DEFAULT_MCP_URL, 'app.mcpUrl');
  const mcpStatus = signal<McpStatus>('disconnected', 'app.mcpStatus');
  const planPath = signal<string | null>(null, 'app.planPath');
  const planText = signal('', 'app.planText');
  const planDirty = signal(false, 'app.planDirty');

  let auditClient: McpClient | null = null;
  let sharedRag = new RagClient(DEFAULT_RAG_URL, bridge.httpRequest);
  const demoFiles = new Map<string, string>();

  function reportError(error: unknown, label: string): void {
    console.error(label, error);
    statusMsg.value = `${label}: ${messageOf(error)}`;
  }

  /** The open project's file: from the demo texts (the empty root), or read through the bridge. */
  function readProjectFile(ref: FolderRef, path: string): Promise<string> {
    if (ref.root === '') return Promise.resolve(demoFiles.get(path) ?? demoPlaceholder(path));
    return bridge.readFile(ref.root, path);
  }

  const drafts = createDrafts({
    store: deps.drafts ?? memoryDraftStore(),
    review,
    rootRef,
    statusMsg,
    readFile: (root, relPath) => bridge.readFile(root, relPath),
    reportError,
    now,
  });

  async function openFolder(): Promise<void> {
    await openFolderFrom(() => bridge.pickFolder());
  }

  async function openInitialFolder(): Promise<void> {
    const path = await deps.initialFolder?.().catch((error: unknown) => {
      reportError(error, 'Open folder failed');
      return null;
    });
    if (typeof path === 'string' && path !== '') {
      await openFolderFrom(async () => ({ root: path, label: folderLabel(path) }));
    }
  }

  async function openFolderFrom(pick: () => Promise<FolderRef | null>): Promise<void> {
    try {
      busy.value = 'Opening folder…';
      const picked = await pick();
      if (picked === null) return;
      rootRef.value = picked;
      statusMsg.value = `Scanning ${picked.label}…`;
      const entries = await bridge.readTree(picked.root, DEFAULT_MAX_ENTRIES);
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
        statusMsg.value = stack
          ? `Detected ${stack.label} (${Math.round(detected.confidence * 100)}% confident).`
          : `Opened ${picked.label}. Could not confidently detect a Glimra stack.`;
      });
      await drafts.folderOpened(picked, entries);
    } catch (error) {
      reportError(error, 'Open folder failed');
    } finally {
      busy.value = '';
    }
  }

  function loadDemo(): void {
    for (const [path, text] of Object.entries(DEMO_FILES)) demoFiles.set(path, text);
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
      const lines = splitLines(await readProjectFile(ref, path));
      batch(() => {
        currentPath.value = path;
        currentLines.value = lines;
        selection.value = null;
        statusMsg.value = `${path} — ${lines.length} lines`;
      });
    } catch (error) {
      reportError(error, `Open ${path} failed`);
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

  function currentLanguage(): string {
    const path = currentPath.value;
    if (path === null) return 'text';
    return languageForPath(path, review.project.value);
  }

  function snippetFor(start: number, end: number): string {
    return currentLines.value.slice(Math.max(start, 1) - 1, Math.max(end, 0)).join('\n');
  }

  function addCommentForSelection(input: CommentInput = {}): ReviewComment | null {
    const range = selection.peek();
    const file = currentPath.peek();
    if (range === null || file === null) return null;
    const comment = review.addComment({
      file,
      language: currentLanguage(),
      start: range.start,
      end: range.end,
      snippet: snippetFor(range.start, range.end),
      severity: input.severity,
      body: input.body,
      tags: input.tags,
    });
    void streamLive('comment', comment);
    return comment;
  }

  let liveFailing = false;

  async function streamLive(type: LiveType, payload: object): Promise<void> {
    const ref = rootRef.peek();
    if (!liveHandoff.peek() || ref === null) return;
    try {
      const project = review.project.peek();
      const record = { type, at: now().toISOString(), ...(project ? { project: project.label } : {}), ...payload };
      await bridge.appendLive(ref.root, JSON.stringify(record));
      liveFailing = false;
    } catch (error) {
      console.warn('live stream append failed', error);
      // Once per run of failures: a status per comment would bury everything else.
      if (!liveFailing) statusMsg.value = `Live handoff failed: ${messageOf(error)}`;
      liveFailing = true;
    }
  }

  async function connectMcp(): Promise<McpConnection | null> {
    const client = new McpClient(mcpUrl.peek(), bridge.httpRequest);
    auditClient = client;
    mcpStatus.value = 'connecting';
    busy.value = 'Connecting to /__dev/mcp…';
    // An attempt overtaken by a newer connect must not set the newer one's status.
    const current = () => auditClient === client;
    try {
      const { serverInfo, tools } = await client.connect();
      if (current()) {
        const name = (serverInfo as { name?: unknown } | null)?.name;
        batch(() => {
          mcpStatus.value = 'connected';
          statusMsg.value = `MCP connected: ${name ? String(name) : 'Glimra Dev Tools'} (${tools.length} read tools).`;
        });
      }
      return { serverInfo, tools };
    } catch (error) {
      if (current()) {
        mcpStatus.value = 'error';
        reportError(error, 'MCP connect failed');
      } else {
        console.error('MCP connect failed (superseded)', error);
      }
      return null;
    } finally {
      busy.value = '';
    }
  }

  const connectedClient = () => (mcpStatus.peek() === 'connected' ? auditClient : null);

  async function runAudit(): Promise<AuditSnapshot | null> {
    const client = connectedClient();
    if (client === null) {
      statusMsg.value = AUDIT_REFUSAL;
      return null;
    }
    try {
      busy.value = 'Running audit…';
      const settle = (call: Promise<unknown>, tool: string) =>
        call.catch((error: unknown) => {
          console.warn(`audit ${tool} failed`, error);
          return null;
        });
      const [overview, routes, orm, migrations] = await Promise.all([
        settle(client.overview(), 'overview'),
        settle(client.routes(), 'routes'),
        settle(client.orm(), 'orm'),
        settle(client.migrations(), 'migrations'),
      ]);
      const snapshot: AuditSnapshot = { serverInfo: client.serverInfo, overview, routes, orm, migrations };
      batch(() => {
        review.audit.value = snapshot;
        statusMsg.value = 'Audit snapshot captured into the review bundle.';
      });
      return snapshot;
    } catch (error) {
      reportError(error, 'Audit failed');
      return null;
    } finally {
      busy.value = '';
    }
  }

  async function mcpSearch(query: string): Promise<unknown> {
    const client = connectedClient();
    if (client === null) return null;
    try {
      return await client.search(query);
    } catch (error) {
      reportError(error, 'index_search failed');
      return null;
    }
  }

  function ragClient(): RagClient {
    const url = ragUrl.peek();
    if (sharedRag.base !== withoutTrailingSlashes(url)) sharedRag = new RagClient(url, bridge.httpRequest);
    return sharedRag;
  }

  async function groundComment(id: string, query: string): Promise<RagHit[]> {
    try {
      busy.value = 'Grounding against Glimra RAG…';
      const hits = await ragClient().search(query, { k: 5, language: review.project.peek()?.language });
      batch(() => {
        review.attachRag(id, hits);
        statusMsg.value = `Attached ${hits.length} grounded snippet(s).`;
      });
      return hits;
    } catch (error) {
      reportError(error, 'RAG search failed');
      return [];
    } finally {
      busy.value = '';
    }
  }

  function planFiles(): TreeEntry[] {
    return tree.value.filter(isPlanFile).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  async function openPlan(path: string): Promise<void> {
    const ref = rootRef.peek();
    if (ref === null) return;
    try {
      busy.value = `Opening ${path}…`;
      const text = await readProjectFile(ref, path);
      batch(() => {
        planPath.value = path;
        planText.value = text;
        planDirty.value = false;
        paneMode.value = 'plans';
        statusMsg.value = `Editing plan: ${path}`;
      });
    } catch (error) {
      reportError(error, `Open plan ${path} failed`);
    } finally {
      busy.value = '';
    }
  }

  function newPlan(path: string = DEFAULT_PLAN_PATH): void {
    batch(() => {
      planPath.value = path;
      planText.value = planTemplate(path);
      planDirty.value = true;
      paneMode.value = 'plans';
      statusMsg.value = `New plan draft: ${path} (unsaved)`;
    });
  }

  async function savePlan(): Promise<void> {
    const path = planPath.peek();
    if (path === null) return;
    const text = planText.peek();
    try {
      busy.value = 'Saving plan…';
      await bridge.writeFile(rootRef.peek()?.root, path, text);
      batch(() => {
        // Edits typed while the write was under way are not saved yet.
        if (planPath.peek() === path && planText.peek() === text) planDirty.value = false;
        statusMsg.value = `Saved ${path}`;
      });
      void streamLive('plan', { file: path, action: 'saved' });
      if (!tree.peek().some((e) => e.path === path)) {
        const cut = path.lastIndexOf('/');
        const added: TreeEntry = { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile: true };
        tree.value = [...tree.peek(), added];
      }
    } catch (error) {
      reportError(error, 'Save plan failed');
    } finally {
      busy.value = '';
    }
  }

  async function exportBundle(): Promise<void> {
    if (review.comments.peek().length === 0) {
      statusMsg.value = EXPORT_REFUSAL;
      return;
    }
    try {
      busy.value = 'Writing review bundle…';
      // One time for both files of the bundle.
      const files = review.toBundle(now().toISOString());
      const result = await bridge.writeBundle(rootRef.peek()?.root, files);
      statusMsg.value =
        result?.mode === 'download'
          ? 'Downloaded review.json + review.md (browser mode).'
          : `Wrote review.md (root) + ${BUNDLE_DIR}/review.json into the project.`;
    } catch (error) {
      reportError(error, 'Export failed');
    } finally {
      busy.value = '';
    }
  }

  return Object.freeze({
    addCommentForSelection,
    busy: busyText,
    connectMcp,
    currentLanguage,
    currentLines,
    currentPath,
    drafts,
    expanded,
    exportBundle,
    groundComment,
    liveHandoff,
    loadDemo,
    mcpSearch,
    mcpStatus,
    mcpUrl,
    newPlan,
    openFile,
    openFolder,
    openInitialFolder,
    openPlan,
    paneMode,
    planDirty,
    planFiles,
    planPath,
    planText,
    ragClient,
    ragUrl,
    review,
    rootRef,
    runAudit,
    savePlan,
    selection,
    snippetFor,
    statusMsg,
    streamLive,
    toggleDir,
    tree,
    treeFilter,
  });
}

/** The page's workspace, on the real bridge and the page's review. */
export const app: AppModule = createApp({
  bridge: hostBridge,
  review: pageReview,
  drafts: pageDraftStore(hostBridge),
  initialFolder: hostBridge.initialFolder,
});
