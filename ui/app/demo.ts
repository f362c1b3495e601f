// The built-in demo project: a small glimra-python app with a few planted
// problems, so the reviewer can be tried without opening a real folder.
import type { FolderRef, ProjectInfo, TreeEntry } from './types';

export const DEMO_LABEL = 'demo-glimra-python';

/** The demo's folder: the empty root marks demo mode. */
export const DEMO_FOLDER: Readonly<FolderRef> = Object.freeze({ root: '', label: DEMO_LABEL });

function entry(path: string, isFile: boolean): TreeEntry {
  const cut = path.lastIndexOf('/');
  return Object.freeze({ path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile });
}

export const DEMO_TREE: readonly TreeEntry[] = Object.freeze([
  entry('app.py', true),
  entry('pyproject.toml', true),
  entry('CLAUDE.md', true),
  entry('src', false),
  entry('src/routes', false),
  entry('src/routes/users.py', true),
  entry('src/routes/auth.py', true),
  entry('src/orm', false),
  entry('src/orm/user.py', true),
  entry('src/templates', false),
  entry('src/templates/index.twig', true),
  entry('migrations', false),
  entry('migrations/001_init.sql', true),
  entry('plan', false),
  entry('plan/v3-roadmap.md', true),
]);

/** A fresh copy of the demo's description, so no caller shares it. */
export function demoProject(): ProjectInfo {
  return {
    label: DEMO_LABEL,
    stack: 'python',
    stackLabel: 'glimra-python',
    language: 'python',
    confidence: 0.9,
    evidence: ['layout marker matched', 'glimra dependency declared'],
    layoutRoots: [
      { kind: 'routes', path: 'src/routes' },
      { kind: 'orm', path: 'src/orm' },
      { kind: 'templates', path: 'src/templates' },
      { kind: 'migrations', path: 'migrations' },
    ],
  };
}

const lines = (...text: string[]) => `${text.join('\n')}\n`;

/** The demo files that carry real text, by path. */
export const DEMO_FILES: Readonly<Record<string, string>> = Object.freeze({
  'src/routes/users.py': lines(
    'from glimra_python.router import get, post',
    'from src.orm.user import User',
    '',
    '',
    '@get("/users")',
    'async def list_users(request, response):',
    '    users = User().select()   # unbounded: no limit, no pagination',
    '    return response(users)',
    '',
    '',
    '@post("/users")',
    'async def create_user(request, response):',
    '    u = User()',
    '    u.name = request.params["name"]   # unvalidated input straight to ORM',
    '    u.save()',
    '    return response(u)',
  ),
  'src/orm/user.py': lines(
    'from glimra_python.orm import ORM, IntegerField, StringField',
    '',
    '',
    'class User(ORM):',
    '    __table_name__ = "users"',
    '',
    '    id = IntegerField(primary_key=True, auto_increment=True)',
    '    name = StringField(max_length=255)',
    '    email = StringField(max_length=255)   # no unique constraint',
    '    password = StringField(max_length=255)  # stored in the clear?',
  ),
  'plan/v3-roadmap.md': lines(
    '# v3 roadmap',
    '',
    '## Goal',
    'Ship parity across all four Glimra frameworks.',
    '',
    '## Steps',
    '1. Audit routes for unbounded queries.',
    '2. Add input validation on all POST handlers.',
    '3. Lock in regression tests (positive + negative).',
  ),
});

/** What every other demo file shows. */
export function demoPlaceholder(path: string): string {
  return lines(
    `# ${path}`,
    '',
    '(This file is part of the built-in demo project. Its full',
    'contents are not bundled — open a real Glimra project with "Open folder…"',
    'to review actual source. users.py and plan/v3-roadmap.md have real demo content.)',
  );
}
