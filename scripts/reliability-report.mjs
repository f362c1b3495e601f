// Writes the reliability report from the figures a full ./test.sh run leaves
// in build/figures: the fuzzers' report and the JSON lines the host and
// end-to-end tests record ({area, what, value}). test.sh runs it at the end
// and the report goes to build/reliability.md, so a test run leaves the
// checkout as it found it; `--publish` writes the tracked
// docs/reliability.md instead, when the figures are to be committed.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const figuresDir = process.env.GLIMRA_FIGURES_DIR ?? join(root, 'build', 'figures');
const publish = process.argv.includes('--publish');
// test.sh passes the run's outcome; a later --publish reads what that run
// recorded beside its figures, so the published page says how it ended.
const runFile = join(figuresDir, 'run.json');
let run;
if (publish) {
  if (!existsSync(runFile)) {
    console.error('reliability: no figures of a full run in build/figures: run ./test.sh first');
    process.exit(1);
  }
  run = JSON.parse(readFileSync(runFile, 'utf8'));
} else {
  run = { failed: (process.env.GLIMRA_FAILED_SUITES ?? '').trim(), long: Boolean(process.env.GLIMRA_LONG) };
  mkdirSync(figuresDir, { recursive: true });
  writeFileSync(runFile, JSON.stringify({ ...run, date: new Date().toISOString().slice(0, 10) }));
}
const failed = run.failed;
const long = run.long;
const target = publish ? join(root, 'docs', 'reliability.md') : join(root, 'build', 'reliability.md');

const figures = [];
if (existsSync(figuresDir)) {
  for (const name of readdirSync(figuresDir).sort()) {
    if (!name.endsWith('.jsonl')) continue;
    for (const line of readFileSync(join(figuresDir, name), 'utf8').split('\n')) {
      if (!line.trim()) continue;
      try {
        figures.push(JSON.parse(line));
      } catch {
        // a line cut by a killed test is left out
      }
    }
  }
}
const fuzzReport = join(figuresDir, 'fuzz.txt');
const fuzz = existsSync(fuzzReport) ? readFileSync(fuzzReport, 'utf8').split('\n').filter(Boolean) : [];

const AREAS = [
  ['inputs', 'Inputs tried'],
  ['hostile project', 'Hostile project'],
  ['hostile peers', 'Hostile peers'],
  ['load', 'Load held'],
  ['faults', 'Faults survived'],
  ['security', 'Security'],
];
// Values go in code spans, so markup a hostile peer sent shows as text.
const show = (value) => {
  const text = (typeof value === 'string' ? value : JSON.stringify(value)).replace(/\n/g, ' ').replace(/\|/g, '\\|');
  const fence = text.includes('`') ? '``' : '`';
  return `${fence} ${text} ${fence}`;
};

const out = [];
out.push('# Reliability report', '');
out.push(
  'Written from the figures of a full `./test.sh` run by `node scripts/reliability-report.mjs --publish` (do not edit by hand): ' +
    'what the suite tried against the host and the page, ' +
    `and what came out. Run of ${run.date ?? new Date().toISOString().slice(0, 10)}, ${long ? 'long form (GLIMRA_LONG=1)' : 'short form'}; ` +
    (failed ? `suites that failed: ${failed}.` : 'every suite passed.'),
  '',
);
out.push('## Inputs tried', '');
if (fuzz.length) {
  out.push('libFuzzer targets (each seeded from its corpus in `host/fuzz/corpus/`, under AddressSanitizer and UBSan):', '');
  out.push('| target | result |', '|---|---|');
  for (const line of fuzz) {
    const [name, ...rest] = line.split(' ');
    out.push(`| ${name} | ${rest.join(' ')} |`);
  }
  out.push('');
} else {
  out.push('No fuzz run in this pass.', '');
}
for (const [area, title] of AREAS) {
  const rows = figures.filter((f) => f.area === area);
  if (!rows.length) continue;
  if (area !== 'inputs') out.push(`## ${title}`, '');
  out.push('| what | figure |', '|---|---|');
  for (const f of rows) out.push(`| ${f.what} | ${show(f.value)} |`);
  out.push('');
}
const lost = figures.filter((f) => f.area === 'lost');
out.push('## Anything lost', '');
if (lost.length) out.push(lost.map((f) => `- ${f.what}: ${show(f.value)}`).join('\n'), '');
else if (failed) out.push(`Not known: ${failed} failed, so some checks did not finish; see their output.`, '');
else out.push('Nothing: every check of content after a fault found the old or the new content.', '');
mkdirSync(dirname(target), { recursive: true });
writeFileSync(target, out.join('\n'));
console.log(`reliability: wrote ${relative(root, target)} (${figures.length} figures, ${fuzz.length} fuzz targets)`);
