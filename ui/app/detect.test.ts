import { describe, expect, it } from 'vitest';
import { DEP_FILES, detectStack, languageForPath, layoutRootsFor, STACKS, type DependencyTexts } from './detect';
import type { TreeEntry } from './types';

/** Entries from paths; a trailing "/" marks a directory. */
function listing(...paths: string[]): TreeEntry[] {
  return paths.map((p) => {
    const isFile = !p.endsWith('/');
    const path = isFile ? p : p.slice(0, -1);
    const cut = path.lastIndexOf('/');
    return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
  });
}

const stackOf = (id: string) => {
  const s = STACKS.find((d) => d.id === id);
  if (!s) throw new Error(id);
  return s;
};

describe('stack descriptors', () => {
  it('lists the five flavours in tie-breaking order', () => {
    expect(STACKS.map((s) => [s.id, s.label, s.language, s.strong, s.ext])).toEqual([
      ['python', 'glimra-python', 'python', ['app.py', 'requirements.txt', 'pyproject.toml'], ['.py']],
      ['php', 'glimra-php', 'php', ['index.php', 'composer.json', 'Glimra'], ['.php']],
      ['ruby', 'glimra-ruby', 'ruby', ['app.rb', 'Gemfile', 'config.ru'], ['.rb']],
      ['nodejs', 'glimra-nodejs', 'nodejs', ['app.ts', 'app.js', 'tsconfig.json'], ['.ts', '.js', '.mjs']],
      ['js', 'glimra-js (frontend)', 'js', ['package.json'], ['.js', '.ts', '.mjs']],
    ]);
    expect(DEP_FILES).toEqual(['requirements.txt', 'pyproject.toml', 'composer.json', 'Gemfile', 'package.json']);
  });
});

describe('detectStack', () => {
  const MARK = 'layout marker matched';
  const DEP = 'glimra dependency declared';

  it.each<[string, TreeEntry[], DependencyTexts, string | null, number, string[]]>([
    [
      'a full python project',
      listing('app.py', 'src/', 'src/routes/', 'requirements.txt', 'pyproject.toml'),
      { 'requirements.txt': 'GLIMRA-Python==3.1\n', 'pyproject.toml': '[project]\n' },
      'python',
      1,
      [MARK, DEP, 'found app.py', 'found requirements.txt', 'found pyproject.toml'],
    ],
    [
      'three strong python names alone',
      listing('app.py', 'requirements.txt', 'pyproject.toml'),
      {},
      'python',
      0.6,
      ['found app.py', 'found requirements.txt', 'found pyproject.toml'],
    ],
    [
      'a front-end package',
      listing('package.json', 'src/'),
      { 'package.json': '{"dependencies":{"glimrajs":"^2"}}' },
      'js',
      1,
      [MARK, DEP, 'found package.json'],
    ],
    [
      'a tie between python and ruby',
      listing('app.py', 'requirements.txt', 'pyproject.toml', 'app.rb', 'Gemfile', 'config.ru'),
      {},
      'python',
      0.3,
      ['found app.py', 'found requirements.txt', 'found pyproject.toml'],
    ],
    ['a best score of 2', listing('app.py', 'requirements.txt'), { 'requirements.txt': 'flask' }, null, 0, []],
    [
      'a routes directory nested deeper',
      listing('app.py', 'app/', 'app/src/', 'app/src/routes/'),
      {},
      null,
      0,
      [],
    ],
    [
      'php with a Glimra directory',
      listing('index.php', 'composer.json', 'Glimra/'),
      { 'composer.json': '{"require":{"glimra/framework":"1.0"}}' },
      'php',
      1,
      [MARK, DEP, 'found index.php', 'found composer.json', 'found Glimra'],
    ],
    [
      'ruby through config.ru and src/orm',
      listing('config.ru', 'Gemfile', 'src/', 'src/orm/'),
      { Gemfile: "gem 'glimra'" },
      'ruby',
      1,
      [MARK, DEP, 'found Gemfile', 'found config.ru'],
    ],
    [
      'nodejs through a method-named route file',
      listing('app.ts', 'package.json', 'src/', 'src/routes/', 'src/routes/users/', 'src/routes/users/get.ts'),
      { 'package.json': '{"dependencies":{"@glimra/server":"1"}}' },
      'nodejs',
      1,
      [MARK, DEP, 'found app.ts'],
    ],
    [
      'a root-level get.ts is no route file',
      listing('get.ts', 'src/', 'src/routes/', 'tsconfig.json', 'app.js'),
      {},
      null,
      0,
      [],
    ],
    [
      'nodejs 6 against python 4 (margin 2)',
      listing('app.py', 'src/', 'src/routes/'),
      { 'package.json': 'glimranodejs' },
      'nodejs',
      0.8,
      [MARK, DEP],
    ],
    [
      'python 4 against a nodejs marker alone (margin 1)',
      listing('app.py', 'src/', 'src/routes/'),
      { 'package.json': 'glimra-nodejs' },
      'python',
      0.5,
      [MARK, 'found app.py'],
    ],
  ])('%s', (_name, entries, texts, id, confidence, evidence) => {
    const result = detectStack(entries, texts);
    expect(result.stack?.id ?? null).toBe(id);
    expect(result.confidence).toBe(confidence);
    expect(result.evidence).toEqual(evidence);
    expect(result.candidates).toHaveLength(5);
  });

  it('an empty listing detects nothing and keeps every candidate at 0 in order', () => {
    const result = detectStack([], {});
    expect(result).toMatchObject({ stack: null, confidence: 0, evidence: [] });
    expect(result.candidates.map((c) => [c.stack.id, c.score, c.evidence])).toEqual(
      STACKS.map((s) => [s.id, 0, []]),
    );
  });

  it('sorts candidates by score, ties in flavour order', () => {
    const result = detectStack(listing('app.rb', 'Gemfile', 'app.py', 'package.json', 'index.php'), {});
    expect(result.candidates.map((c) => [c.stack.id, c.score])).toEqual([
      ['ruby', 2],
      ['python', 1],
      ['php', 1],
      ['js', 1],
      ['nodejs', 0],
    ]);
    expect(result.stack).toBeNull();
  });

  it('ignores dependency texts of files that were not read', () => {
    const result = detectStack(listing('app.py', 'src/', 'src/orm/'), { 'requirements.txt': undefined });
    expect(result.candidates[0]).toMatchObject({ score: 4, evidence: [MARK, 'found app.py'] });
  });

  it('tests the front-end import pattern against paths only', () => {
    const jsScore = (entries: TreeEntry[]) => detectStack(entries, {}).candidates.find((c) => c.stack.id === 'js')?.score;
    expect(jsScore(listing('src/', 'src/main.js', 'src/glimrajs.js'))).toBe(0);
    expect(jsScore(listing('notes/from "glimrajs".md'))).toBe(3);
  });
});

describe('layoutRootsFor', () => {
  it.each<[string | null, string[], { kind: string; path: string }[]]>([
    [null, ['src/', 'src/routes/'], []],
    [
      'python',
      ['migrations', 'src/', 'src/templates/', 'src/routes/', 'src/models/'],
      [
        { kind: 'routes', path: 'src/routes' },
        { kind: 'templates', path: 'src/templates' },
      ],
    ],
    [
      'python',
      ['migrations/', 'src/', 'src/orm/', 'src/routes/', 'src/templates/'],
      [
        { kind: 'routes', path: 'src/routes' },
        { kind: 'orm', path: 'src/orm' },
        { kind: 'templates', path: 'src/templates' },
        { kind: 'migrations', path: 'migrations' },
      ],
    ],
    ['nodejs', ['src/', 'src/models/', 'src/orm/'], [{ kind: 'orm', path: 'src/models' }]],
    [
      'js',
      ['src/', 'migrations/'],
      [
        { kind: 'routes', path: 'src' },
        { kind: 'templates', path: 'src' },
      ],
    ],
    ['js', ['src'], []],
  ])('%s over %j', (id, paths, roots) => {
    expect(layoutRootsFor(id === null ? null : stackOf(id), listing(...paths))).toEqual(roots);
  });
});

describe('languageForPath', () => {
  it.each<[string, { language: string } | undefined, string]>([
    ['src/App.TS', undefined, 'typescript'],
    ['package.json', undefined, 'json'],
    ['src/templates/index.twig', { language: 'php' }, 'twig'],
    ['lib/util.mjs', undefined, 'javascript'],
    ['deploy.sh', undefined, 'bash'],
    ['conf.YAML', undefined, 'yaml'],
    ['Gemfile', { language: 'ruby' }, 'ruby'],
    ['Gemfile', undefined, 'text'],
    ['notes.txt', { language: 'python' }, 'python'],
    ['.env', undefined, 'text'],
    ['weird.constructor', undefined, 'text'],
    ['src.v2/Makefile', { language: 'php' }, 'php'],
  ])('%s with hint %j is %s', (path, hint, language) => {
    expect(languageForPath(path, hint)).toBe(language);
  });
});
