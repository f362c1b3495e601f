// Writes docs/reliability.md from the figures a full ./test.sh run leaves in
// build/figures: the fuzzers' report and the JSON lines the host and
// end-to-end tests record ({area, what, value}). Run by test.sh at the end.
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const figuresDir = process.env.GLIMRA_FIGURES_DIR ?? join(root, 'build', 'figures');
const failed = (process.env.GLIMRA_FAILED_SUITES ?? '').trim();
const long = Boolean(process.env.GLIMRA_LONG);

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
  'Written by `./test.sh` on every full run (do not edit by hand): what the suite tried against the host and the page, ' +
    `and what came out. Run of ${new Date().toISOString().slice(0, 10)}, ${long ? 'long form (GLIMRA_LONG=1)' : 'short form'}; ` +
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
writeFileSync(join(root, 'docs', 'reliability.md'), out.join('\n'));
console.log(`reliability: wrote docs/reliability.md (${figures.length} figures, ${fuzz.length} fuzz targets)`);
