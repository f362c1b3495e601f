// search_text in the real app against ripgrep, in the same run.
//
//   node bench/app/search.mjs            (under a display: xvfb-run -a …)
//
// Ours: from `invoke` in the page to the parsed value (the host's answer as
// it crosses the bridge, grouped by file), timed in the page.
// Reference: `rg` as a process with the flags that search what we search
// (no ignore files, hidden files searched, the skipped directory names and
// hidden directories excluded, no links, files over 4 MiB skipped), timed
// from spawn to its whole output. Rounds alternate which goes first, after
// a warm-up; the figure is the median. Also checks that both report the same
// (path, line) pairs: files that are not UTF-8 are skipped by us and searched
// by rg, so those pairs are counted apart.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchApp } from '../../e2e/harness.mjs';
import { describe, median } from './stats.mjs';

const ROOT = process.env.BENCH_SEARCH_ROOT ?? '/usr/include';
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (process.env.BENCH_QUICK === '1' ? 2 : 7));
const IGNORED = ['node_modules', '.git', '.idea', '.vscode', 'vendor', 'dist', 'build', '__pycache__', '.pytest_cache',
  '.mypy_cache', 'target', 'coverage', '.glimra-review', 'twig-cache', '.venv', 'venv', 'env'];

const CASES = [
  { name: 'literal, case-sensitive "return"', query: 'return', caseSensitive: true, regex: false },
  { name: 'literal, any case "error"', query: 'error', caseSensitive: false, regex: false },
  { name: 'regex "\\bstruct\\s+\\w+_t\\b"', query: '\\bstruct\\s+\\w+_t\\b', caseSensitive: true, regex: true },
];

export function rgArgs(c) {
  const args = ['--no-config', '--no-ignore', '--hidden', '--no-messages', '--max-filesize', '4M', '--line-number',
    '--with-filename', '--no-heading', '--color', 'never', '--threads', '2'];
  for (const dir of IGNORED) args.push('-g', `!${dir}/`);
  args.push('-g', '!.*/');
  args.push(c.caseSensitive ? '--case-sensitive' : '--ignore-case');
  // rg's own regex engine: the faster reference; \w and \s agree on this ASCII text.
  if (!c.regex) args.push('--fixed-strings');
  args.push('-e', c.query, ROOT);
  return args;
}

export function runRg(c) {
  const start = process.hrtime.bigint();
  const out = spawnSync('rg', rgArgs(c), { maxBuffer: 1 << 30, encoding: 'buffer' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (out.status !== 0 && out.status !== 1) throw new Error(`rg failed: ${out.stderr}`);
  return { ms, stdout: out.stdout };
}

async function runOurs(app, c) {
  const r = await app.run(
    `const [root, c] = args;
     const t = performance.now();
     const v = await window.__HOST__.core.invoke('search_text',
       { root, query: c.query, caseSensitive: c.caseSensitive, regex: c.regex, maxResults: 1e12 });
     const ms = performance.now() - t;
     const pairs = [];
     for (const f of v.files) for (let i = 0; i < f.lines.length; i += 4) pairs.push(f.path + ':' + f.lines[i]);
     return { ms, count: pairs.length, capped: v.capped, pairs: c.wantPairs ? pairs : null };`,
    ROOT,
    c,
  );
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

function rgPairs(stdout) {
  const pairs = [];
  const prefix = ROOT.replace(/\/?$/, '/');
  // path:line:text — split on the first two colons after the root prefix.
  for (const line of stdout.toString('latin1').split('\n')) {
    if (!line) continue;
    const m = /^(.*?):(\d+):/.exec(line.slice(prefix.length));
    if (m) pairs.push(`${Buffer.from(m[1], 'latin1').toString('utf8')}:${m[2]}`);
  }
  return pairs;
}

function isUtf8Text(path) {
  try {
    const bytes = readFileSync(path);
    if (bytes.includes(0)) return false;
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

function compare(ours, theirs) {
  const a = new Set(ours);
  const b = new Set(theirs);
  const onlyOurs = ours.filter((p) => !b.has(p));
  const onlyRg = theirs.filter((p) => !a.has(p));
  const notText = onlyRg.filter((p) => !isUtf8Text(`${ROOT}/${p.slice(0, p.lastIndexOf(':'))}`));
  return { onlyOurs: onlyOurs.length, onlyRg: onlyRg.length - notText.length, onlyRgNotUtf8: notText.length,
    sample: [...onlyOurs.slice(0, 3), ...onlyRg.filter((p) => !notText.includes(p)).slice(0, 3)] };
}

export async function run() {
  const app = await launchApp();
  const rows = [];
  try {
    for (const c of CASES) {
      // Warm-up (page cache, JIT) and the pair check.
      const check = await runOurs(app, { ...c, wantPairs: true });
      const ref = runRg(c);
      const diff = compare(check.pairs, rgPairs(ref.stdout));
      const ours = [];
      const theirs = [];
      for (let i = 0; i < ROUNDS; i++) {
        if (i % 2 === 0) {
          ours.push((await runOurs(app, c)).ms);
          theirs.push(runRg(c).ms);
        } else {
          theirs.push(runRg(c).ms);
          ours.push((await runOurs(app, c)).ms);
        }
      }
      rows.push({
        case: c.name,
        lines: check.count,
        ours: describe(ours),
        ripgrep: describe(theirs),
        ratio: +(median(ours) / median(theirs)).toFixed(2),
        samePairs: diff.onlyOurs === 0 && diff.onlyRg === 0,
        ...diff,
        samples: { ours, ripgrep: theirs },
      });
    }
  } finally {
    await app.quit();
  }
  return rows;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rows = await run();
  console.table(rows.map(({ sample, samples, ...r }) => r));
  for (const r of rows) if (r.sample.length) console.log(r.case, 'differs at', r.sample);
}
