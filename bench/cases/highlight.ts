// The code view's highlighter against highlight.js and Prism on whole
// generated and real files, then alone on lines built to make a scanner
// backtrack, and the plan preview's Markdown renderer alone.
//
// Ours is timed as the code view uses it: split the file into lines and
// colour them one by one, carrying the state. The references take the whole
// file as one string and return one string. The comparison gives them
// grammars cut down to our token kinds (reduced-grammars.ts), checked to mark
// as many tokens as ours within 10%; their own grammars know 12–17 kinds,
// nested, and are timed beside for information only.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import hljs from 'highlight.js/lib/core';
import hljsJson from 'highlight.js/lib/languages/json';
import hljsPython from 'highlight.js/lib/languages/python';
import hljsTypescript from 'highlight.js/lib/languages/typescript';
import { EMPTY_STATE, highlightLine, type HighlightState } from '../../ui/app/highlight';
import { renderMarkdown } from '../../ui/app/markdown';
import { ADVERSARIAL, markdownPlan, pythonSource, typescriptSource } from '../fixtures';
import { check, compare, emit, type Cell, type Row } from '../harness';
import { prismGrammars, registerReducedHljs, spanCount } from '../reduced-grammars';

hljs.registerLanguage('typescript', hljsTypescript);
hljs.registerLanguage('python', hljsPython);
hljs.registerLanguage('json', hljsJson);
registerReducedHljs(hljs);

// Prism's language files extend the global instance its main module sets up.
const require = createRequire(import.meta.url);
const Prism = require('prismjs') as typeof import('prismjs');
require('prismjs/components/prism-typescript');
require('prismjs/components/prism-python');
require('prismjs/components/prism-json');
const REDUCED_PRISM = prismGrammars();

const LINES = 3_000;

/** The tokens ours marks: a line that starts inside a comment or string opens its span again, and is not counted. */
function ourTokens(code: string, language: string): number {
  const lines = code.split('\n');
  let state: HighlightState = EMPTY_STATE;
  let tokens = 0;
  for (const line of lines) {
    const r = highlightLine(line, language, state);
    tokens += spanCount(r.html) - (state.block ? 1 : 0);
    state = r.state;
  }
  return tokens;
}

function highlightFile(code: string, language: string): string[] {
  const lines = code.split('\n');
  const out = new Array<string>(lines.length);
  let state: HighlightState = EMPTY_STATE;
  for (let i = 0; i < lines.length; i++) {
    const r = highlightLine(lines[i]!, language, state);
    out[i] = r.html;
    state = r.state;
  }
  return out;
}

function jsonSource(lines: number): string {
  const items = [];
  for (let i = 0; items.length * 9 < lines; i++) {
    items.push({
      id: `c-${i}`,
      path: `src/app/file_${i % 40}.ts`,
      line: i * 7,
      text: `Use "${i % 3 === 0 ? 'batch' : 'effect'}" here \\ not there`,
      resolved: i % 2 === 0,
      score: i / 8,
      tags: null,
    });
  }
  return JSON.stringify({ comments: items }, null, 2).split('\n').slice(0, lines).join('\n');
}

/** The text a highlighter's markup shows, to check that each one covered the whole file. */
function shownText(markup: string): string {
  return markup
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#x27;|&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

// Real files that every machine of this kind has (Debian's Python and CMake,
// the TypeScript compiler the page builds with, a lock file npm wrote), cut
// to the code view's 3,000 coloured lines.
// Bundled into bench/out/cases/.
const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

function firstExisting(candidates: readonly string[]): string | undefined {
  return candidates.find((p) => existsSync(p));
}

function globOne(dir: string, pattern: RegExp, rest: string): string | undefined {
  if (!existsSync(dir)) return undefined;
  const hits = readdirSync(dir).filter((d) => pattern.test(d)).sort();
  return firstExisting(hits.map((d) => join(dir, d, rest)));
}

const REAL: ReadonlyArray<{ title: string; language: string; path: string | undefined }> = [
  { title: 'TypeScript lib.dom.d.ts', language: 'typescript', path: join(REPO, 'ui/node_modules/typescript/lib/lib.dom.d.ts') },
  { title: 'TypeScript lib.es5.d.ts', language: 'typescript', path: join(REPO, 'ui/node_modules/typescript/lib/lib.es5.d.ts') },
  { title: 'Python typing.py', language: 'python', path: globOne('/usr/lib', /^python3\.\d+$/, 'typing.py') },
  { title: 'Python inspect.py', language: 'python', path: globOne('/usr/lib', /^python3\.\d+$/, 'inspect.py') },
  { title: 'JSON ui/package-lock.json', language: 'json', path: join(REPO, 'ui/package-lock.json') },
  {
    title: 'JSON CMake presets schema.json',
    language: 'json',
    path: globOne('/usr/share', /^cmake-\d/, 'Help/manual/presets/schema.json'),
  },
];

function realFile(path: string): string {
  return readFileSync(path, 'utf8').split('\n').slice(0, LINES).join('\n');
}

const FILES = [
  { title: 'TypeScript, generated', language: 'typescript', code: typescriptSource(LINES) },
  { title: 'Python, generated', language: 'python', code: pythonSource(LINES) },
  { title: 'JSON, generated', language: 'json', code: jsonSource(LINES) },
  ...REAL.flatMap(({ title, language, path }) => {
    if (path === undefined || !existsSync(path)) {
      process.stderr.write(`  highlighter: ${title} is not on this machine; skipped\n`);
      return [];
    }
    return [{ title, language, code: realFile(path) }];
  }),
];

// The goal: ours at most this share of each reference's time, same token kinds.
const AT_MOST = 0.2;
const count = (n: number): string => n.toLocaleString('en');

const rows: Row[] = [];
const unequal: Row[] = [];
for (const { title, language, code } of FILES) {
  const ours = () => highlightFile(code, language);
  const reduced = `${language}-reduced`;
  const prismReduced = REDUCED_PRISM[language as keyof typeof REDUCED_PRISM];
  const viaHljs = () => hljs.highlight(code, { language: reduced, ignoreIllegals: true }).value;
  const viaPrism = () => Prism.highlight(code, prismReduced, language);
  const fullHljs = () => hljs.highlight(code, { language, ignoreIllegals: true }).value;
  const fullPrism = () => Prism.highlight(code, Prism.languages[language]!, language);
  const plain = code.replace(/\n/g, '');
  check(`${title} text (ours)`, shownText(ours().join('')) === plain);
  const tokens = ourTokens(code, language);
  const spans: number[] = [];
  for (const [name, run] of [
    ['highlight.js', viaHljs],
    ['Prism', viaPrism],
    ['highlight.js, full grammar', fullHljs],
    ['Prism, full grammar', fullPrism],
  ] as const) {
    const markup = run();
    check(`${title} text (${name})`, shownText(markup).replace(/\n/g, '') === plain);
    spans.push(spanCount(markup));
  }
  for (const [k, name] of ['highlight.js', 'Prism'].entries()) {
    const share = spans[k]! / tokens;
    check(`${title} token count (${name}, reduced)`, Math.abs(share - 1) <= 0.1, `${spans[k]} spans against our ${tokens}`);
  }
  const lineCount = code.split('\n').length;
  const fileTitle = `${title}, ${count(lineCount)} lines (${Math.round(code.length / 1000)}k chars)`;
  const [ourCell, hljsCell, prismCell] = compare(
    [
      { label: 'ours', op: ours },
      { label: 'highlight.js, our token kinds', op: viaHljs },
      { label: 'prismjs, our token kinds', op: viaPrism },
    ],
    { rounds: 11 },
  );
  rows.push({
    group: 'highlighter (the references cut down to our token kinds)',
    title: fileTitle,
    unit: 'ms',
    per: 'per file',
    compare: true,
    atMost: AT_MOST,
    cells: [
      { ...ourCell!, note: `${count(tokens)} tokens` },
      { ...hljsCell!, note: `${count(spans[0]!)} spans` },
      { ...prismCell!, note: `${count(spans[1]!)} spans` },
    ],
  });
  const [ourFull, hljsFull, prismFull] = compare(
    [
      { label: 'ours', op: ours },
      { label: 'highlight.js, full grammar', op: fullHljs },
      { label: 'prismjs, full grammar', op: fullPrism },
    ],
    { rounds: 7 },
  );
  unequal.push({
    group: 'highlighter, the references with their full grammars (unequal work: more token kinds, nested; information)',
    title: fileTitle,
    unit: 'ms',
    per: 'per file',
    compare: true,
    cells: [
      { ...ourFull!, note: `${count(tokens)} tokens` },
      { ...hljsFull!, note: `${count(spans[2]!)} spans` },
      { ...prismFull!, note: `${count(spans[3]!)} spans` },
    ],
  });
  process.stderr.write(`  highlighter: ${title}\n`);
}
rows.push(...unequal);

// A linear scanner's time grows with the line: the note gives the slope of
// log(time) over log(length), fitted over lengths from an eighth of the full
// line to all of it (1 linear, 2 quadratic), and the factor from half to full.
const LONG = 100_000;
const SIZES = [LONG / 8, LONG / 4, LONG / 2, LONG];
const ALONE = { warmupMs: 50, rounds: 7 };

/** Least-squares slope of log(time) over log(length). */
function slope(lengths: readonly number[], times: readonly number[]): number {
  const xs = lengths.map(Math.log);
  const ys = times.map(Math.log);
  const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
  const my = ys.reduce((a, b) => a + b, 0) / ys.length;
  let num = 0;
  let den = 0;
  for (let i = 0; i < xs.length; i++) {
    num += (xs[i]! - mx) * (ys[i]! - my);
    den += (xs[i]! - mx) ** 2;
  }
  return num / den;
}

function scaled(label: string, run: (input: string) => unknown, make: (length: number) => string): Cell {
  const inputs = SIZES.map((n) => make(n));
  const cells = compare(
    inputs.map((input, i) => ({ label: `${label} (${SIZES[i]})`, op: () => run(input) })),
    ALONE,
  );
  const times = cells.map((c) => c.value);
  const full = cells[cells.length - 1]!;
  const half = cells[cells.length - 2]!;
  return {
    ...full,
    label,
    note: `slope ${slope(SIZES, times).toFixed(2)} over 12.5k–100k; ×${(full.value / half.value).toFixed(1)} from 50k`,
  };
}

for (const { name, make } of ADVERSARIAL) {
  const cells = ['typescript', 'python', 'json'].map((language) =>
    scaled(language, (line) => highlightLine(line, language, EMPTY_STATE), make),
  );
  rows.push({
    group: 'highlighter, ours alone',
    title: `100k-char line: ${name}`,
    unit: 'ms',
    per: 'per line',
    compare: false,
    cells,
  });
  process.stderr.write(`  highlighter alone: ${name}\n`);
}

const plan = markdownPlan(LINES);
const MARKDOWN = [
  { title: `plan, ${LINES.toLocaleString('en')} lines`, cell: compare([{ label: 'ours', op: () => renderMarkdown(plan) }], ALONE)[0]! },
  { title: '100k-char line of `**`', cell: scaled('ours', renderMarkdown, (len) => '**'.repeat(len / 2)) },
  {
    title: '100k-char line of `*` and backticks',
    cell: scaled('ours', renderMarkdown, (len) => '*`* `'.repeat(len / 5)),
  },
];
for (const { title, cell } of MARKDOWN) {
  rows.push({ group: 'markdown, ours alone', title, unit: 'ms', per: 'per render', compare: false, cells: [cell] });
}
process.stderr.write('  markdown alone\n');
emit(rows);
