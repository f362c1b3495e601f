// Shapes shared by the bridge, detection, the review model and the views.

/** One entry of a project listing; keys in this order when serialised. */
export interface TreeEntry {
  /** Root-relative, components joined by "/". */
  path: string;
  name: string;
  /** Path of the holding directory; "" at the top level. */
  dir: string;
  isFile: boolean;
}

/** The part of a browser `File` the page uses. */
export interface FileLike {
  text(): Promise<string>;
  /** Bytes; the search skips large files before reading them. */
  readonly size?: number;
  arrayBuffer?(): Promise<ArrayBuffer>;
}

/** The part of a browser file handle the page uses. */
export interface FileHandle {
  readonly kind: 'file';
  readonly name: string;
  getFile(): Promise<FileLike>;
}

/**
 * The part of a browser directory handle the page uses. Declared here
 * because the DOM typings in use do not carry async iteration of handles.
 */
export interface DirHandle {
  readonly kind: 'directory';
  readonly name: string;
  values(): AsyncIterable<DirHandle | FileHandle>;
  getDirectoryHandle(name: string): Promise<DirHandle>;
  getFileHandle(name: string): Promise<FileHandle>;
  /** Whether both handles stand for the same folder on disk. */
  isSameEntry?(other: DirHandle): Promise<boolean>;
}

/** What a browser listing could not show; the desktop leaves it at zero. */
export interface WalkNotes {
  /** Folders whose contents could not be read: listed, but empty. */
  unreadableDirs: number;
  /** Entries the browser gives no name (names that are not UTF-8): not listed. */
  unnamed: number;
}

/** A path string on the desktop (or "" for the demo), a handle in the browser. */
export type FolderRoot = string | DirHandle;

/** The opened folder. */
export interface FolderRef {
  root: FolderRoot;
  label: string;
}

/** The answer of an HTTP exchange; every status is an answer. */
export interface HttpResult {
  status: number;
  body: string;
  /** Response header fields by lower-case name; absent from hosts that do not report them. */
  headers?: Record<string, string>;
}

/** 1-based inclusive line numbers, start <= end. */
export interface LineRange {
  start: number;
  end: number;
}

export type LayoutKind = 'routes' | 'orm' | 'templates' | 'migrations';

/** A conventional directory that exists in the project. */
export interface LayoutRoot {
  kind: LayoutKind;
  path: string;
}

/** The open project's description. */
export interface ProjectInfo {
  label: string;
  stack: string | null;
  stackLabel: string;
  language: string;
  confidence: number;
  evidence: string[];
  layoutRoots: LayoutRoot[];
}

/** One knowledge-service hit. */
export interface RagHit {
  text: string;
  source: string;
  score: number | null;
  language: string;
}

/** Where a comment stands against its file's current text. */
export type AnchorState = 'anchored' | 'moved' | 'outdated';

/** Up to three lines above and three below a comment's range, as they read when it was made. */
export interface CommentContext {
  above: string[];
  below: string[];
}

/** One review comment; the field order is the export key order. */
export interface ReviewComment {
  id: string;
  file: string;
  language: string;
  range: LineRange;
  snippet: string;
  severity: string;
  body: string;
  tags: string[];
  ragContext: RagHit[];
  createdAt: string | null;
  /** The lines around the range at creation; null when not known (an older draft). */
  context?: CommentContext | null;
  /** Absent means anchored. */
  anchor?: AnchorState;
  /** Where the comment was made, while its range has moved away from there; else null. */
  originalRange?: LineRange | null;
}

/** The last dev-server audit; each member as the server answered, or null. */
export interface AuditSnapshot {
  serverInfo: unknown;
  overview: unknown;
  routes: unknown;
  orm: unknown;
  migrations: unknown;
}
