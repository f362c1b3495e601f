// The code view's highlighter against highlight.js and Prism on whole
// generated files, then alone on lines built to make a scanner backtrack,
// and the plan preview's Markdown renderer alone.
//
// Ours is timed as the code view uses it: split the file into lines and
// colour them one by one, carrying the state. The references take the whole
// file as one string and return one string; their grammars know more token
// kinds than ours, so the ratios price depth as well as speed.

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

hljs.registerLanguage('typescript', hljsTypescript);
hljs.registerLanguage('python', hljsPython);
hljs.registerLanguage('json', hljsJson);

// Prism's language files extend the global instance its main module sets up.
const require = createRequire(import.meta.url);
const Prism = require('prismjs') as typeof import('prismjs');
require('prismjs/components/prism-typescript');
require('prismjs/components/prism-python');
require('prismjs/components/prism-json');

const LINES = 3_000;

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

const rows: Row[] = [];
for (const { title, language, code } of FILES) {
  const ours = () => highlightFile(code, language);
  const viaHljs = () => hljs.highlight(code, { language, ignoreIllegals: true }).value;
  const viaPrism = () => Prism.highlight(code, Prism.languages[language]!, language);
  const plain = code.replace(/\n/g, '');
  check(`${title} text (ours)`, shownText(ours().join('')) === plain);
  check(`${title} text (highlight.js)`, shownText(viaHljs()).replace(/\n/g, '') === plain);
  check(`${title} text (Prism)`, shownText(viaPrism()).replace(/\n/g, '') === plain);
  const cells = compare(
    [
      { label: 'ours', op: ours },
      { label: 'highlight.js', op: viaHljs },
      { label: 'prismjs', op: viaPrism },
    ],
    { rounds: 11 },
  );
  const lineCount = code.split('\n').length;
  rows.push({
    group: 'highlighter',
    title: `${title}, ${lineCount.toLocaleString('en')} lines (${Math.round(code.length / 1000)}k chars)`,
    unit: 'ms',
    per: 'per file',
    compare: true,
    cells,
  });
  process.stderr.write(`  highlighter: ${title}\n`);
}

// A linear scanner takes twice as long for twice the line; the note gives
// the factor measured from half the length to the full one.
const LONG = 100_000;
const ALONE = { warmupMs: 50, rounds: 7 };

function scaled(label: string, run: (input: string) => unknown, make: (length: number) => string): Cell {
  const full = make(LONG);
  const half = make(LONG / 2);
  const [big, small] = compare(
    [
      { label, op: () => run(full) },
      { label: `${label} (half)`, op: () => run(half) },
    ],
    ALONE,
  );
  return { ...big!, note: `×${(big!.value / small!.value).toFixed(1)} from 50k` };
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
