import { describe, expect, it } from 'vitest';
import { foldCase, normalizeQuery, prepare, Ranker, score } from './fuzzy';

const ranked = (query: string, paths: string[], limit = 50) => new Ranker(paths).rank(query, limit).map((m) => m.path);

describe('fuzzy ranking', () => {
  it.each<[string, string, string[], string[]]>([
    [
      'the whole file name beats scattered letters',
      'users',
      ['docs/unused_resources.txt', 'lib/u/s/e/r/s.txt', 'src/routes/users.py'],
      ['src/routes/users.py', 'lib/u/s/e/r/s.txt', 'docs/unused_resources.txt'],
    ],
    ['segment starts beat letters inside words', 'fb', ['fab.py', 'foo_bar.py'], ['foo_bar.py', 'fab.py']],
    ['camel-case humps count as starts', 'uc', ['ulcer.ts', 'UserController.ts'], ['UserController.ts', 'ulcer.ts']],
    [
      'consecutive letters beat the same letters apart',
      'model',
      ['m_o_d_e_l.py', 'models/user.py'],
      ['models/user.py', 'm_o_d_e_l.py'],
    ],
    [
      'the file name beats a directory of the same name',
      'routes',
      ['routes/index.ts', 'src/routes.ts'],
      ['src/routes.ts', 'routes/index.ts'],
    ],
    [
      'path fragments across segments',
      'srcusers',
      ['src/routes/users.py', 'scripts/reuse.sh', 'src/orm/user.py'],
      ['src/routes/users.py'],
    ],
    ['equal scores: the shorter path first', 'a', ['bb/a.py', 'a.py'], ['a.py', 'bb/a.py']],
    ['any case, spaces ignored', 'USE rs', ['src/routes/users.py'], ['src/routes/users.py']],
    ['an exact file name first', 'main.ts', ['main.tsx', 'src/main.ts'], ['src/main.ts', 'main.tsx']],
    ['an exact name beats its longer neighbours', 'run', ['run.sh', 'scripts/run', 'rerun.py'], ['scripts/run', 'run.sh', 'rerun.py']],
    ['an exact path tail first', 'routes/users.py', ['src/routes/users.pyc', 'src/routes/users.py'], ['src/routes/users.py', 'src/routes/users.pyc']],
    ['a backslash separates', 'routes\\users', ['routes_users.py', 'src/routes/users.py'], ['src/routes/users.py']],
    ['out of order is no match', 'sresu', ['users.py'], []],
    ['a letter whose lower case is longer matches its plain letter', 'istanbul/m', ['İstanbul/map.ts', 'x/y.ts'], ['İstanbul/map.ts']],
  ])('%s', (_name, query, paths, expected) => {
    expect(ranked(query, paths)).toEqual(expected);
  });

  it('an empty query keeps the listing order up to the limit', () => {
    expect(ranked('', ['b', 'a', 'c'], 2)).toEqual(['b', 'a']);
  });

  it('keeps only the best `limit`', () => {
    const paths = Array.from({ length: 100 }, (_, i) => `dir${i}/file.ts`);
    expect(new Ranker(paths).rank('file', 50)).toHaveLength(50);
  });
});

describe('matched positions', () => {
  it.each<[string, string, number[]]>([
    ['users', 'src/routes/users.py', [11, 12, 13, 14, 15]],
    ['fb', 'foo_bar.py', [0, 4]],
    ['uc', 'UserController.ts', [0, 4]],
  ])('%s in %s marks %j', (query, path, positions) => {
    expect(score(normalizeQuery(query), prepare(path))?.positions).toEqual(positions);
  });

  it('marks exactly the query characters, in order', () => {
    const path = 'packages/runtime/src/signals/computed.test.ts';
    for (const query of ['pct', 'signal', 'rscts', 'computedtest']) {
      const match = score(query, prepare(path));
      expect(match).not.toBeNull();
      expect(match?.positions.map((i) => path[i].toLowerCase()).join('')).toBe(query);
      expect([...(match?.positions ?? [])].sort((a, b) => a - b)).toEqual(match?.positions);
    }
  });
});

describe('Ranker', () => {
  it('answers the same when a query extends or shortens the last one', () => {
    const paths = ['src/app.ts', 'src/api.ts', 'apps/main.ts', 'test/a_p_i.ts'];
    const ranker = new Ranker(paths);
    const steps = ['a', 'ap', 'api', 'ap', 'x', 'a'];
    for (const q of steps) expect(ranker.rank(q, 50)).toEqual(new Ranker(paths).rank(q, 50));
  });

  // Every path scored with its positions and sorted whole: what the ranker's
  // narrowing, position-free scoring and bounded heap must reproduce.
  const fullScan = (paths: string[], raw: string, limit: number) => {
    const query = normalizeQuery(raw);
    const exact = (p: string) => {
      const lower = foldCase(p);
      return lower === query || (lower.endsWith(query) && lower[lower.length - query.length - 1] === '/');
    };
    return paths
      .map((p) => score(query, prepare(p)))
      .filter((m) => m !== null)
      .sort(
        (a, b) =>
          Number(exact(b.path)) - Number(exact(a.path)) ||
          b.score - a.score ||
          a.path.length - b.path.length ||
          (a.path < b.path ? -1 : 1),
      )
      .slice(0, limit);
  };

  // What the ranker reads off each path's first and last place of a kind
  // of character instead of its text, at the edges of what that tells.
  it.each<[string, string[], string[]]>([
    [
      'letters that also occur before the last one placed',
      ['b/a/b/a.ts', 'a/b.ts', 'ab/ba/ab', 'bab', 'a/a/a/b', 'aa', 'aaa/b'],
      ['a', 'ab', 'aba', 'abab', 'ababa', 'b', 'ba', 'bab', 'a/', 'a/a/', 'ts', 'b.', 'a', 'aa', 'aaa', 'aaaa'],
    ],
    [
      'ties at the most a query can score, the longest paths seen first',
      ['dddd/ab.ts', 'ccc/ab.ts', 'bb/ab.ts', 'b/ab.ts', 'ab.tsx', 'ab.ts'],
      ['a', 'ab', 'ab.', 'ab.ts'],
    ],
    [
      'far along a long path, where a byte cannot say',
      [
        `${'q'.repeat(260)}/x_y.ts`,
        `${'q'.repeat(250)}/${'w'.repeat(10)}/qx.ts`,
        `a/${'z'.repeat(300)}`,
        `x${'k'.repeat(400)}y`,
        'qx/y.ts',
      ],
      ['q', 'qx', 'qxy', 'qx_y', 'x', 'xy', 'xy.ts', 'z', 'zz', 'az', 'k', 'ky', 'w', 'wq'],
    ],
    [
      'digits and other characters',
      ['v1/2+3@x.ts', 'v12/x_y-z.ts', 'a b/c.ts', 'n/1/2/3', '+/@/+'],
      ['1', '12', '123', '2+', '2+3', '@x', 'v1', 'v12', 'x_y', 'x-', '+', '+@', '+@+', 'ab', 'a b'],
    ],
    [
      'letters outside ASCII, one whose lower case is longer',
      ['café/crème.md', 'İstanbul/map.ts', 'über/ß.txt', 'ist/İ.ts', 'e/é/e.md'],
      ['é', 'cé', 'crè', 'i', 'is', 'ist', 'i̇', 'ü', 'üß', 'ß', 'map', 'e', 'eé', 'eée'],
    ],
    [
      'more file names starting with the query than the limit, with exact names and longer lower cases among them',
      ['ab', 'x/ab', 'x/abc.ts', 'ab/x.ts', 'yy/ab.ts', 'c/ab.ts', 'x/İab.ts', 'ab/İ.ts', 'İ/ab', 'q/xab.ts', 'a/b.ts', 'aB.ts', 'AB.md'],
      ['a', 'ab', 'ab.', 'ab.ts', 'abc', 'b', 'i', 'ia', 'i̇a', 'x', 'xa', 'i̇/ab', '/ab', 'x/ab'],
    ],
    [
      'several characters at once, and the same query again',
      ['src/routes/users.py', 'src/orm/user.py', 'u/s/e/r/s.txt', 'users'],
      ['u', 'user', 'users.py', 'users.py', 'us', 'srcusers', 'srcusers', 's'],
    ],
  ])('narrowing, %s, ranks as a full scan does', (_name, paths, steps) => {
    const ranker = new Ranker(paths);
    for (const [n, q] of steps.entries()) {
      for (const limit of [0, 1, 3, 50]) expect(ranker.rank(q, limit), `${q} (${limit})`).toEqual(fullScan(paths, q, limit));
      // Idle time between some keystrokes: the pool of a query answered from the names is made.
      if (n % 2 === 1) ranker.settle();
    }
  });

  it.each<[string, string[]]>([
    ['extending letter by letter', ['u', 'us', 'use', 'user', 'users', 'users.', 'users.py']],
    ['back and forth', ['s', 'sr', 'src', 'sr', 'srcm', 'x', 'm', 'ma']],
    ['across segments and separators', ['r', 'r/', 'r/u', 'ro\\us', 'ap_', 'app_ctl']],
    ['camel humps and exact names', ['uc', 'usercontroller', 'main.ts', 'run', 'a', 'a.py']],
  ])('narrowing, %s, ranks as a full scan does', (_name, steps) => {
    const words = ['src', 'routes', 'users', 'User', 'Controller', 'app', 'main', 'run', 'a', 'b_c', 'x-y', 'py'];
    const paths: string[] = [];
    for (let i = 0; i < 600; i++) {
      const parts = [words[i % 7], words[(i * 5) % 12] + (i % 3 === 0 ? '' : String(i % 10)), words[(i * 7) % 12]];
      paths.push(`${parts.slice(0, 1 + (i % 3)).join('/')}${['.ts', '.py', '', '.sh'][i % 4]}`);
    }
    paths.push('src/main.ts', 'run', 'a.py', 'scripts/run');
    const unique = [...new Set(paths)];
    const ranker = new Ranker(unique);
    for (const [n, q] of steps.entries()) {
      for (const limit of [5, 50]) expect(ranker.rank(q, limit), `${q} (${limit})`).toEqual(fullScan(unique, q, limit));
      if (n % 2 === 0) ranker.settle();
    }
  });
});
