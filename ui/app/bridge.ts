// The page's one doorway to the outside world. On the desktop every
// operation is a host command; in an ordinary browser the same operations
// use the directory picker, downloads, an in-memory log and fetch.
import { fileAt, listTree, viewableText } from './browser-files';
import { browserObserver, createProjectIndex, type ProjectIndex } from './browser-index';
import type { FileHead } from './file-head';
import { createHostEvents, type HostEvents, type HostEventSource } from './events';
import { fromProbe, type Listing } from './listing/cut';
import { entriesOfPaths } from './listing/entry';
import { assemblePages } from './search-pages';
import {
  compileQuery,
  fromWire,
  searchAborted,
  searchFiles,
  type SearchAnswer,
  type SearchMatch,
  type SearchOptions,
  type SearchWire,
} from './textsearch';
import type { DirHandle, FolderRef, FolderRoot, HttpResult, TreeEntry, WalkNotes } from './types';
import { EventStreamReader } from './wire/event-stream';
import { responseInData, type RpcId } from './wire/jsonrpc';

/** Directory names listings never show or enter (exact, case-sensitive). */
export const IGNORED_DIRS: readonly string[] = Object.freeze([
  'node_modules',
  '.git',
  '.idea',
  '.vscode',
  'vendor',
  'dist',
  'build',
  '__pycache__',
  '.pytest_cache',
  '.mypy_cache',
  'target',
  'coverage',
  '.glimra-review',
  'twig-cache',
  '.venv',
  'venv',
  'env',
]);

const IGNORED_SET: ReadonlySet<string> = new Set(IGNORED_DIRS);

/** Hidden directories are skipped too, except `.glimra` where the bundle lives. */
export function isIgnoredDir(name: string): boolean {
  return IGNORED_SET.has(name) || (name.startsWith('.') && name !== '.glimra');
}

export const DEFAULT_MAX_ENTRIES = 8000;

/** The object the desktop shell injects before the page's scripts run. */
export interface HostApi {
  core: { invoke(command: string, args?: Record<string, unknown>): Promise<unknown> };
  /** The host's events; a host without them answers a search whole. */
  events?: HostEventSource;
}

export interface HttpRequest {
  method?: string;
  url: string;
  body?: string | null;
  headers?: Record<string, string>;
  /**
   * For a JSON-RPC request: an event-stream answer ends as soon as the
   * response with this id has arrived, though the server keeps it open.
   */
  untilJsonRpcId?: RpcId;
}

/** Bundle result: the host adds `dir`; the browser answers with mode "download". */
export interface WriteBundleResult {
  written: number;
  mode: string;
  dir?: string;
}

export interface BrowserAck {
  ok: true;
  mode: 'memory' | 'download';
}

export interface Bridge {
  readonly isDesktop: boolean;
  hostInvoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  pickFolder(): Promise<FolderRef | null>;
  /** In a browser, `notes` counts what the listing could not show. */
  readTree(root: FolderRoot, maxEntries?: number, notes?: WalkNotes): Promise<TreeEntry[]>;
  /**
   * The folder `relPath` ("" for the root) listed up to `maxEntries`, paths
   * relative to the root, with the folders the limit left unfinished.
   */
  /** `after`: the walk's own folder starts after that name (a listing's `rest`; the desktop only). */
  listFolder(root: FolderRoot, relPath: string, maxEntries: number, notes?: WalkNotes, after?: string): Promise<Listing>;
  readFile(root: FolderRoot, relPath: string): Promise<string>;
  /**
   * A file checked whole (as `readFile` checks it) but answered whole only
   * when it is small: a large one's head comes first. The desktop only.
   */
  readFileHead?(root: FolderRoot, relPath: string): Promise<FileHead>;
  writeBundle(root: FolderRoot | undefined, files: Record<string, string>): Promise<WriteBundleResult>;
  /** Desktop answers null, the browser an acknowledgement. */
  appendLive(root: FolderRoot | undefined, line: string): Promise<BrowserAck | null>;
  writeFile(root: FolderRoot | undefined, relPath: string, contents: string): Promise<BrowserAck | null>;
  httpRequest(request: HttpRequest): Promise<HttpResult>;
  /** The folder named on the desktop command line, or null. */
  initialFolder(): Promise<string | null>;
  /**
   * Every matching line of the project's listed text files, in listing order,
   * up to the cap. The lines also go to `onMatches` as they are found, a
   * file or more at a time and in the same order, so the first can show
   * before the search ends. A search whose `signal` aborted stops.
   */
  searchText(
    root: FolderRoot,
    query: string,
    options: SearchOptions,
    signal?: AbortSignal,
    onMatches?: (matches: SearchMatch[]) => void,
  ): Promise<SearchAnswer>;
  /**
   * Has the host watch the opened folder (its changes come as "files-changed"
   * events, see events.ts) instead of any earlier one. The browser has no watch.
   */
  watchFolder(root: FolderRoot): Promise<void>;
}

type Operations = Omit<Bridge, 'isDesktop' | 'hostInvoke'>;

/** Window members the browser side reads; not declared globally to avoid clashing with other modules. */
interface BrowserWindow {
  __HOST__?: unknown;
  __liveLog?: string[];
  showDirectoryPicker?: (options: { mode: 'read' }) => Promise<DirHandle>;
}

const NO_PICKER =
  'This browser has no folder picker. Use the desktop application, or open this page in a Chromium-based browser (Chrome, Edge).';

/** Last path segment on either separator; the whole path when that is empty (e.g. "C:\"). */
export function folderLabel(path: string): string {
  const segments = path.split(/[\\/]/);
  const last = segments[segments.length - 1] ?? '';
  return last === '' ? path : last;
}

function browserWindow(): BrowserWindow {
  return window as unknown as BrowserWindow;
}

/** Ids of this page's searches that send pages; the host knows the newest. */
let pagedSearches = 0;

function desktopOperations(invoke: Bridge['hostInvoke'], events: HostEvents | null): Operations {
  return {
    async pickFolder() {
      const path = await invoke<string | null>('pick_folder');
      if (typeof path !== 'string' || path === '') return null;
      return { root: path, label: folderLabel(path) };
    },
    readTree: async (root, maxEntries = DEFAULT_MAX_ENTRIES) =>
      entriesOfPaths(await invoke<string[]>('read_tree', { root, maxEntries, pathsOnly: true })),
    async listFolder(root, relPath, maxEntries, _notes, after) {
      const args: Record<string, unknown> = { root, maxEntries: maxEntries + 1, pathsOnly: true };
      if (relPath !== '') args.relPath = relPath;
      if (after !== undefined) args.after = after;
      return fromProbe(entriesOfPaths(await invoke<string[]>('read_tree', args)), maxEntries, 'stack', relPath);
    },
    readFile: (root, relPath) => invoke('read_file', { root, relPath }),
    readFileHead: (root, relPath) => invoke('read_file_head', { root, relPath }),
    writeBundle: (root, files) => invoke('write_bundle', { root, files }),
    appendLive: (root, line) => invoke('append_live', { root, line }),
    writeFile: (root, relPath, contents) => invoke('write_file', { root, relPath, contents }),
    httpRequest: ({ method = 'POST', url, body, headers = {}, untilJsonRpcId }) =>
      invoke(
        'http_request',
        untilJsonRpcId === undefined
          ? { method, url, body: body ?? null, headers }
          : { method, url, body: body ?? null, headers, untilJsonRpcId },
      ),
    async initialFolder() {
      const path = await invoke<string | null>('initial_folder');
      return typeof path === 'string' && path !== '' ? path : null;
    },
    async searchText(root, query, { caseSensitive, regex, maxResults }, signal, onMatches) {
      const args = { root, query, caseSensitive, regex, maxResults: maxResults ?? null };
      if (events === null) return fromWire(await invoke<SearchWire>('search_text', args));
      const search = ++pagedSearches;
      const pages = assemblePages(search, (matches) => {
        if (!signal?.aborted) onMatches?.(matches);
      });
      const off = events.on('search-page', (page) => pages.add(page));
      // The host stops a replaced search at its next file; a newer search replaces it there anyway.
      const cancel = () => void invoke('cancel_search', { pages: search }).catch(() => {});
      signal?.addEventListener('abort', cancel, { once: true });
      try {
        const end = await invoke<{ pages: number; capped: boolean }>('search_text', { ...args, pages: search });
        await pages.complete(end.pages);
        if (signal?.aborted) throw searchAborted();
        return { results: pages.results as SearchMatch[], capped: end.capped };
      } finally {
        off();
        signal?.removeEventListener('abort', cancel);
      }
    },
    async watchFolder(root) {
      await invoke('watch_folder', { root });
    },
  };
}

function asHandle(root: FolderRoot): DirHandle {
  if (typeof root === 'string') throw new TypeError('No folder is open in this browser.');
  return root;
}

const noNotes = (): WalkNotes => ({ unreadableDirs: 0, unnamed: 0 });

function download(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.click();
  URL.revokeObjectURL(url);
}

/** How long an event stream may run before the response it waits for arrives. */
export const EVENT_STREAM_DEADLINE_MS = 120_000;

function headersOf(response: Response): Record<string, string> {
  const out: Record<string, string> = {};
  response.headers.forEach((value, name) => {
    out[name.toLowerCase()] = value;
  });
  return out;
}

function isEventStream(headers: Record<string, string>): boolean {
  return (headers['content-type'] ?? '').split(';')[0]?.trim().toLowerCase() === 'text/event-stream';
}

/**
 * A fetched answer as the relay gives it. An event stream read for a
 * JSON-RPC id ends at the event carrying its response (the server may keep
 * the stream open after it), and fails when that takes too long.
 */
export async function readAnswer(
  response: Response,
  untilJsonRpcId?: RpcId,
  deadlineMs = EVENT_STREAM_DEADLINE_MS,
): Promise<HttpResult> {
  const headers = headersOf(response);
  const stream = response.body;
  if (untilJsonRpcId === undefined || stream === null || !isEventStream(headers)) {
    return { status: response.status, body: await response.text(), headers };
  }
  const reader = stream.getReader();
  const decoder = new TextDecoder();
  const events = new EventStreamReader();
  let body = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`no response within ${deadlineMs / 1000} s from ${response.url || 'the server'}`)),
      deadlineMs,
    );
  });
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), deadline]);
      if (done) break;
      const chunk = decoder.decode(value, { stream: true });
      body += chunk;
      if (events.push(chunk).some((e) => e.type === 'message' && responseInData(e.data, untilJsonRpcId))) break;
    }
    body += decoder.decode();
  } finally {
    clearTimeout(timer);
    void reader.cancel().catch(() => undefined);
  }
  return { status: response.status, body, headers };
}

/** The caller's headers win over the default, whatever the letter case of their names. */
function withDefaultContentType(headers: Record<string, string>): Record<string, string> {
  const callerSetsType = Object.keys(headers).some((k) => k.toLowerCase() === 'content-type');
  return callerSetsType ? { ...headers } : { 'Content-Type': 'application/json', ...headers };
}

function browserOperations(): Operations {
  // What the searches of the open folder keep; a newly opened folder starts afresh.
  let index: ProjectIndex | null = null;
  const indexOf = (root: DirHandle): ProjectIndex => {
    if (index?.root === root) return index;
    index?.close();
    index = createProjectIndex(root, isIgnoredDir, browserObserver());
    return index;
  };
  return {
    async pickFolder() {
      const win = browserWindow();
      if (typeof win.showDirectoryPicker !== 'function') throw new Error(NO_PICKER);
      const handle = await win.showDirectoryPicker({ mode: 'read' });
      return { root: handle, label: handle.name };
    },
    readTree: async (root, maxEntries = DEFAULT_MAX_ENTRIES, notes = noNotes()) =>
      listTree(asHandle(root), maxEntries, isIgnoredDir, notes),
    async listFolder(root, relPath, maxEntries, notes = noNotes()) {
      let dir = asHandle(root);
      if (relPath !== '') for (const piece of relPath.split('/')) dir = await dir.getDirectoryHandle(piece);
      const probe = await listTree(dir, maxEntries + 1, isIgnoredDir, notes, relPath);
      return fromProbe(probe, maxEntries, 'preorder', relPath);
    },
    async readFile(root, relPath) {
      return viewableText(await (await fileAt(asHandle(root), relPath)).getFile());
    },
    async writeBundle(_root, files) {
      const entries = Object.entries(files);
      for (const [path, text] of entries) download(path.replaceAll('/', '_'), text, 'text/plain;charset=utf-8');
      return { written: entries.length, mode: 'download' };
    },
    async appendLive(_root, line) {
      const win = browserWindow();
      if (!Array.isArray(win.__liveLog)) win.__liveLog = [];
      win.__liveLog.push(line);
      return { ok: true, mode: 'memory' };
    },
    async writeFile(_root, relPath, contents) {
      const name = relPath.split('/').pop() ?? relPath;
      download(name, contents, 'text/markdown;charset=utf-8');
      return { ok: true, mode: 'download' };
    },
    async httpRequest({ method = 'POST', url, body, headers = {}, untilJsonRpcId }) {
      const init: RequestInit = { method, headers: withDefaultContentType(headers) };
      if (body !== undefined && body !== null) init.body = body;
      return readAnswer(await fetch(url, init), untilJsonRpcId);
    },
    initialFolder: async () => null,
    async searchText(root, query, options, signal, onMatches) {
      const handle = asHandle(root);
      // A bad query fails before the walk.
      if (query !== '') compileQuery(query, options);
      // One walk with the handles kept, asking the browser only about what changed since the last search.
      const project = indexOf(handle);
      const files = await project.files(signal);
      const paths = files.map((f) => f.path);
      return searchFiles(paths, (_path, i) => project.text(files[i]), query, options, signal, onMatches);
    },
    watchFolder: async () => {},
  };
}

/** Builds the bridge for a host object (desktop) or none (browser). The mode is fixed here. */
export function createBridge(host: unknown): Bridge {
  const isDesktop = Boolean(host);
  const hostInvoke = <T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> => {
    if (!isDesktop) return Promise.reject(new Error(`No desktop host to run ${command}.`));
    const { core } = host as HostApi;
    return (args === undefined ? core.invoke(command) : core.invoke(command, args)) as Promise<T>;
  };
  const source = isDesktop ? (host as HostApi).events : undefined;
  const events = source && typeof source.subscribe === 'function' ? createHostEvents(source) : null;
  const ops = isDesktop ? desktopOperations(hostInvoke, events) : browserOperations();
  return Object.freeze({ isDesktop, hostInvoke, ...ops });
}

const bridge = createBridge(typeof window === 'undefined' ? undefined : browserWindow().__HOST__);

export const isDesktop: boolean = bridge.isDesktop;
export const {
  hostInvoke,
  pickFolder,
  readTree,
  listFolder,
  readFile,
  readFileHead,
  writeBundle,
  appendLive,
  writeFile,
  httpRequest,
  initialFolder,
  searchText,
  watchFolder,
} = bridge;
