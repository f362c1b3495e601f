// Runs each case in a Node process of its own (so one case's garbage and
// compiled code do not weigh on the next), collects their rows, prints the
// tables and, after a full run, writes results.md.
//
// Usage: node out/main.mjs [case …]   (cases: signals, html, highlight, memory, app)
//
// The app case (app/main.mjs) runs the real app under X: under xvfb-run when
// there is no display. BENCH_QUICK=1 makes every case a short smoke run and
// writes no results.md.

import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseRows, type Cell, type Row } from './harness';

const OUT = dirname(fileURLToPath(import.meta.url));
const BENCH = dirname(OUT);

interface Job {
  readonly name: string;
  readonly file: string;
  readonly args?: readonly string[];
  readonly nodeArgs?: readonly string[];
  /** Runs the real app: needs X, and is a plain module of bench/app, not bundled. */
  readonly window?: boolean;
}

const JOBS: readonly Job[] = [
  { name: 'signals', file: 'cases/signals.mjs' },
  { name: 'html', file: 'cases/html.mjs', args: ['jsdom'] },
  { name: 'html', file: 'cases/html.mjs', args: ['happy-dom'] },
  { name: 'highlight', file: 'cases/highlight.mjs' },
  { name: 'memory', file: 'cases/memory.mjs', nodeArgs: ['--expose-gc'] },
  { name: 'app', file: '../app/main.mjs', window: true },
];

const REFERENCES = [
  '@preact/signals-core',
  '@vue/reactivity',
  'lit-html',
  'jsdom',
  'happy-dom',
  'highlight.js',
  'prismjs',
] as const;

const QUICK = process.env.BENCH_QUICK === '1';
const wanted = process.argv.slice(2);
const unknown = wanted.filter((w) => !JOBS.some((j) => j.name === w));
if (unknown.length > 0) {
  console.error(`bench: unknown case ${unknown.join(', ')}; cases: ${[...new Set(JOBS.map((j) => j.name))].join(', ')}`);
  process.exit(2);
}
const jobs = wanted.length === 0 ? JOBS : JOBS.filter((j) => wanted.includes(j.name));

const startedAt = new Date();
const loadAtStart = loadavg()[0]!;
const rows: Row[] = [];
const failed: string[] = [];
for (const job of jobs) {
  const label = [job.name, ...(job.args ?? [])].join(' ');
  process.stderr.write(`bench: ${label}\n`);
  const t0 = Date.now();
  let command = process.execPath;
  let args = [...(job.nodeArgs ?? []), join(OUT, job.file), ...(job.args ?? [])];
  if (job.window === true && !process.env.DISPLAY) {
    if (!existsSync('/usr/bin/xvfb-run')) {
      process.stderr.write(`bench: ${label} needs a display or xvfb-run; skipped\n`);
      failed.push(label);
      continue;
    }
    args = ['-a', '-s', '-screen 0 1920x1080x24', command, ...args];
    command = 'xvfb-run';
  }
  const run = spawnSync(command, args, {
    cwd: BENCH,
    // The references' production builds, as an application would ship them.
    // The window's accessibility bus and settings store stay out of the way.
    env: { ...process.env, NODE_ENV: 'production', NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' },
    stdio: ['ignore', 'pipe', 'inherit'],
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  const found = parseRows(run.stdout ?? '');
  rows.push(...found);
  if (run.status !== 0 || found.length === 0) failed.push(label);
  process.stderr.write(`bench: ${label} took ${((Date.now() - t0) / 1000).toFixed(1)} s\n`);
}
const loadAtEnd = loadavg()[0]!;

// ---------------------------------------------------------------------------
// Formatting

function significant(x: number): string {
  return x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2);
}

function formatValue(value: number, unit: Row['unit']): string {
  if (unit === 'bytes') {
    if (value >= 10 * 1024 * 1024) return `${significant(value / (1024 * 1024))} MiB`;
    return value >= 10_000 ? `${significant(value / 1024)} KiB` : `${value.toFixed(0)} B`;
  }
  if (value >= 1000) return `${significant(value / 1000)} s`;
  if (value >= 1) return `${significant(value)} ms`;
  if (value >= 0.001) return `${significant(value * 1000)} µs`;
  return `${significant(value * 1e6)} ns`;
}

function formatCell(cell: Cell, unit: Row['unit']): string {
  let text = formatValue(cell.value, unit);
  // Half the interquartile range, as a share of the median.
  if (cell.spread !== undefined && cell.spread >= 0.005) text += ` ±${Math.round((cell.spread / 2) * 100)}%`;
  if (cell.note !== undefined) text += ` (${cell.note})`;
  return text;
}

function ratio(reference: Cell, ours: Cell): string {
  return ours.value > 0 ? `${(reference.value / ours.value).toFixed(2)}×` : '–';
}

/** Ours at most `atMost` of every reference's time: the verdict on the slowest ratio. */
function atMostVerdict(row: Row): string {
  const [ours, ...refs] = row.cells;
  const goal = row.atMost!;
  const worst = Math.max(...refs.map((r) => ours!.value / r.value));
  const verdict = worst <= goal ? 'met' : `missed by ${Math.round((worst / goal - 1) * 100)}%`;
  return `ours ≤ ${goal}× of each: ${verdict} (at most ${worst.toFixed(2)}×)`;
}

/** App rows: ours over each reference, lower is better, against its goal (if any). */
function goalCells(row: Row, references: number): string[] {
  const [ours, ...refs] = row.cells;
  const goals = row.goals ?? [row.goal!];
  const out: string[] = [];
  if (row.missing !== undefined || ours === undefined || refs.length === 0) {
    out.push(`– (${row.missing ?? 'not measured'})`);
    for (let k = 0; k < references; k++) {
      const goal = goals[k];
      out.push('–', '–', goal === null || goal === undefined ? '' : `≤ ${goal}×`);
    }
    return out;
  }
  out.push(formatCell(ours, row.unit));
  for (let k = 0; k < references; k++) {
    const ref = refs[k];
    const goal = goals[k];
    if (ref === undefined) {
      out.push('–', '–', '');
      continue;
    }
    const r = ours.value / ref.value;
    let verdict = '';
    if (goal !== null && goal !== undefined) {
      verdict = `≤ ${goal}× ${r <= goal ? 'met' : `missed by ${Math.round((r / goal - 1) * 100)}%`}`;
    }
    out.push(`${ref.label}: ${formatCell(ref, row.unit)}`, `${r.toFixed(2)}×`, verdict);
  }
  return out;
}

interface Table {
  readonly group: string;
  readonly header: readonly string[];
  readonly body: readonly (readonly string[])[];
}

function tables(all: readonly Row[]): Table[] {
  const groups = [...new Set(all.map((r) => r.group))];
  return groups.map((group) => {
    const members = all.filter((r) => r.group === group);
    const first = members[0]!;
    const header = ['case', 'per'];
    if (first.goal !== undefined || first.goals !== undefined) {
      const references = Math.max(...members.map((r) => Math.max(r.cells.length - 1, (r.goals ?? [r.goal]).length)));
      const names = first.references ?? [];
      header.push('ours');
      for (let k = 0; k < references; k++) {
        const name = names[k] ?? 'reference';
        header.push(name, `ours / ${name}`, 'goal');
      }
      return { group, header, body: members.map((row) => [row.title, row.per, ...goalCells(row, references)]) };
    }
    if (first.compare) {
      header.push(first.cells[0]!.label);
      for (const ref of first.cells.slice(1)) header.push(ref.label, 'ratio');
      if (first.atMost !== undefined) header.push('goal');
      for (const c of first.columns ?? []) header.push(c.header);
    } else {
      header.push(...first.cells.map((c) => c.label));
    }
    const body = members.map((row) => {
      const line = [row.title, row.per];
      const [ours, ...refs] = row.cells;
      if (row.compare) {
        line.push(formatCell(ours!, row.unit));
        for (const ref of refs) line.push(formatCell(ref, row.unit), ratio(ref, ours!));
        if (row.atMost !== undefined) line.push(atMostVerdict(row));
        for (const c of row.columns ?? []) line.push(c.value);
      } else {
        line.push(...row.cells.map((c) => formatCell(c, row.unit)));
      }
      return line;
    });
    return { group, header, body };
  });
}

function plainTable(t: Table): string {
  const widths = t.header.map((h, i) => Math.max(h.length, ...t.body.map((r) => (r[i] ?? '').length)));
  const line = (cells: readonly string[]): string => cells.map((c, i) => c.padEnd(widths[i]!)).join('  ').trimEnd();
  return [t.group, line(t.header), line(widths.map((w) => '-'.repeat(w))), ...t.body.map(line)].join('\n');
}

function markdownTable(t: Table): string {
  const escape = (s: string): string => s.replace(/\|/g, '\\|');
  const line = (cells: readonly string[]): string => `| ${cells.map(escape).join(' | ')} |`;
  const align = t.header.map((_, i) => (i < 2 ? '---' : '---:'));
  return [`## ${t.group}`, '', line(t.header), line(align), ...t.body.map(line)].join('\n');
}

function version(pkg: string): string {
  try {
    const meta = JSON.parse(readFileSync(join(BENCH, 'node_modules', pkg, 'package.json'), 'utf8')) as { version?: string };
    return meta.version ?? '?';
  } catch {
    return '?';
  }
}

function processors(): string {
  try {
    return execFileSync('nproc', { encoding: 'utf8' }).trim();
  } catch {
    return String(cpus().length);
  }
}

const built = tables(rows);
console.log('');
console.log(built.map(plainTable).join('\n\n'));
console.log('\nRatios are reference / ours: above 1 we are faster (or smaller), below 1 slower.');
if (rows.some((r) => r.goal !== undefined)) console.log('App tables: ours / reference, lower is better, against the goal.');

if (failed.length > 0) {
  console.error(`bench: failed: ${failed.join(', ')}`);
  process.exit(1);
}

if (wanted.length === 0 && !QUICK) {
  const model = cpus()[0]?.model.trim() ?? 'unknown processor';
  const text = [
    '# Benchmark results',
    '',
    `- Date: ${startedAt.toISOString().replace(/\.\d+Z$/, 'Z')}`,
    `- Machine: \`nproc\` ${processors()}, ${model}, load average ${loadAtStart.toFixed(2)} at the start, ${loadAtEnd.toFixed(2)} at the end`,
    `- Node ${process.version}`,
    `- References: ${REFERENCES.map((p) => `${p} ${version(p)}`).join(', ')}`,
    '',
    'Each figure is the median over interleaved rounds, ± half the interquartile range.',
    'A ratio is reference / ours: above 1 we are faster (or smaller), below 1 slower.',
    'In the app tables (the real app under Xvfb) it is the other way round, as the goals are written:',
    'ours / reference, lower is better, each against its goal.',
    'See README.md for what each case measures.',
    '',
    built.map(markdownTable).join('\n\n'),
    '',
  ].join('\n');
  writeFileSync(join(BENCH, 'results.md'), text);
  console.log(`\nWrote ${join(BENCH, 'results.md')}`);
}
