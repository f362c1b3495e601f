// Which Glimra flavour a project is, judged from its listing and the
// dependency files at its root. Pure: no reads, no state.
import type { LayoutKind, LayoutRoot, TreeEntry } from './types';

/** Queries over the listing and the dependency texts. */
export interface DetectionContext {
  has(path: string): boolean;
  dir(path: string): boolean;
  anyNamed(pattern: RegExp): boolean;
  fileContains(name: string, needle: string): boolean;
}

export type StackLayout = Readonly<Record<LayoutKind, string | null>>;

export interface StackDescriptor {
  readonly id: string;
  readonly label: string;
  readonly language: string;
  readonly strong: readonly string[];
  readonly marker: (ctx: DetectionContext) => boolean;
  readonly dep: (ctx: DetectionContext) => boolean;
  readonly layout: StackLayout;
  readonly ext: readonly string[];
}

export interface StackCandidate {
  stack: StackDescriptor;
  score: number;
  evidence: string[];
}

export interface StackDetection {
  stack: StackDescriptor | null;
  confidence: number;
  evidence: string[];
  candidates: StackCandidate[];
}

/** Dependency texts by file name; absent names count as empty. */
export type DependencyTexts = Readonly<Partial<Record<string, string>>>;

const LAYOUT_KINDS: readonly LayoutKind[] = ['routes', 'orm', 'templates', 'migrations'];

const SERVER_LAYOUT: StackLayout = { routes: 'src/routes', orm: 'src/orm', templates: 'src/templates', migrations: 'migrations' };

// A route file named after its HTTP method, below some directory.
const METHOD_ROUTE_FILE = /\/(get|post|put|delete|patch)\.(ts|js)$/;
// Import lines of the front-end library. Listings carry paths only, so this
// matches a path that itself holds such text — effectively never.
const FRONTEND_IMPORT = /\bfrom\s["']glimrajs/;

const routesOrOrm = (c: DetectionContext) => c.dir('src/routes') || c.dir('src/orm');

function descriptor(d: StackDescriptor): StackDescriptor {
  return Object.freeze({ ...d, strong: Object.freeze([...d.strong]), layout: Object.freeze({ ...d.layout }), ext: Object.freeze([...d.ext]) });
}

/** The five flavours; the order decides ties. */
export const STACKS: readonly StackDescriptor[] = Object.freeze([
  descriptor({
    id: 'python',
    label: 'glimra-python',
    language: 'python',
    strong: ['app.py', 'requirements.txt', 'pyproject.toml'],
    marker: (c) => c.has('app.py') && routesOrOrm(c),
    dep: (c) => c.fileContains('requirements.txt', 'glimra') || c.fileContains('pyproject.toml', 'glimra'),
    layout: SERVER_LAYOUT,
    ext: ['.py'],
  }),
  descriptor({
    id: 'php',
    label: 'glimra-php',
    language: 'php',
    strong: ['index.php', 'composer.json', 'Glimra'],
    marker: (c) => c.has('index.php') && (c.dir('src/routes') || c.dir('Glimra')),
    dep: (c) => c.fileContains('composer.json', 'glimra'),
    layout: SERVER_LAYOUT,
    ext: ['.php'],
  }),
  descriptor({
    id: 'ruby',
    label: 'glimra-ruby',
    language: 'ruby',
    strong: ['app.rb', 'Gemfile', 'config.ru'],
    marker: (c) => (c.has('app.rb') || c.has('config.ru')) && routesOrOrm(c),
    dep: (c) => c.fileContains('Gemfile', 'glimra'),
    layout: SERVER_LAYOUT,
    ext: ['.rb'],
  }),
  descriptor({
    id: 'nodejs',
    label: 'glimra-nodejs',
    language: 'nodejs',
    strong: ['app.ts', 'app.js', 'tsconfig.json'],
    marker: (c) =>
      c.dir('src/routes') &&
      (c.fileContains('package.json', 'glimranodejs') ||
        c.fileContains('package.json', 'glimra-nodejs') ||
        c.anyNamed(METHOD_ROUTE_FILE)),
    dep: (c) => c.fileContains('package.json', 'glimranodejs') || c.fileContains('package.json', '@glimra'),
    layout: { ...SERVER_LAYOUT, orm: 'src/models' },
    ext: ['.ts', '.js', '.mjs'],
  }),
  descriptor({
    id: 'js',
    label: 'glimra-js (frontend)',
    language: 'js',
    strong: ['package.json'],
    marker: (c) => c.fileContains('package.json', 'glimrajs') || c.anyNamed(FRONTEND_IMPORT),
    dep: (c) => c.fileContains('package.json', 'glimrajs'),
    layout: { routes: 'src', orm: null, templates: 'src', migrations: null },
    ext: ['.js', '.ts', '.mjs'],
  }),
]);

/** Dependency files read at the root when a folder is opened, in this order. */
export const DEP_FILES: readonly string[] = Object.freeze([
  'requirements.txt',
  'pyproject.toml',
  'composer.json',
  'Gemfile',
  'package.json',
]);

export const LANGUAGE_BY_EXT: Readonly<Record<string, string>> = Object.freeze({
  '.py': 'python',
  '.php': 'php',
  '.rb': 'ruby',
  '.ts': 'typescript',
  '.js': 'javascript',
  '.mjs': 'javascript',
  '.json': 'json',
  '.md': 'markdown',
  '.twig': 'twig',
  '.css': 'css',
  '.scss': 'scss',
  '.yml': 'yaml',
  '.yaml': 'yaml',
  '.sql': 'sql',
  '.sh': 'bash',
  '.html': 'html',
});

export function detectionContext(entries: readonly TreeEntry[], texts: DependencyTexts): DetectionContext {
  const paths = new Set(entries.map((e) => e.path));
  const dirs = new Set(entries.filter((e) => !e.isFile).map((e) => e.path));
  return {
    has: (path) => paths.has(path),
    dir: (path) => dirs.has(path),
    anyNamed: (pattern) => entries.some((e) => pattern.test(e.path)),
    fileContains: (name, needle) => {
      const text = Object.hasOwn(texts, name) ? (texts[name] ?? '') : '';
      return text.toLowerCase().includes(needle.toLowerCase());
    },
  };
}

function score(stack: StackDescriptor, ctx: DetectionContext): StackCandidate {
  let points = 0;
  const evidence: string[] = [];
  if (stack.marker(ctx)) {
    points += 3;
    evidence.push('layout marker matched');
  }
  if (stack.dep(ctx)) {
    points += 3;
    evidence.push('glimra dependency declared');
  }
  for (const name of stack.strong) {
    if (ctx.has(name)) {
      points += 1;
      evidence.push(`found ${name}`);
    }
  }
  return { stack, score: points, evidence };
}

export function detectStack(entries: readonly TreeEntry[], texts: DependencyTexts = {}): StackDetection {
  const ctx = detectionContext(entries, texts);
  // Array.prototype.sort is stable, so ties keep the order of STACKS.
  const candidates = STACKS.map((s) => score(s, ctx)).sort((a, b) => b.score - a.score);
  const best = candidates[0];
  if (!best || best.score < 3) return { stack: null, confidence: 0, evidence: [], candidates };
  const margin = best.score - (candidates[1]?.score ?? 0);
  return {
    stack: best.stack,
    confidence: Math.min(1, (best.score + margin) / 10),
    evidence: [...best.evidence],
    candidates,
  };
}

/** The stack's conventional directories that exist, in kind order. */
export function layoutRootsFor(stack: StackDescriptor | null, entries: readonly TreeEntry[]): LayoutRoot[] {
  if (!stack) return [];
  const dirs = new Set(entries.filter((e) => !e.isFile).map((e) => e.path));
  const roots: LayoutRoot[] = [];
  for (const kind of LAYOUT_KINDS) {
    const path = stack.layout[kind];
    if (path !== null && dirs.has(path)) roots.push({ kind, path });
  }
  return roots;
}

/** Language id from the extension; unknown extensions fall back to the hint (the project's language). */
export function languageForPath(path: string, hint?: { language: string } | null): string {
  const ext = `.${path.slice(path.lastIndexOf('.') + 1).toLowerCase()}`;
  if (Object.hasOwn(LANGUAGE_BY_EXT, ext)) return LANGUAGE_BY_EXT[ext];
  return hint ? hint.language : 'text';
}
