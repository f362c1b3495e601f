// Re-checking where comments stand after their file changed, in the real
// window: 1,000 comments on one 39,000-line file (TypeScript's lib.dom.d.ts),
// checked with the page's own anchor code (ui/app/anchors/, bundled and run
// in the app's page) against one painted frame of the same window.
//
//   node bench/app/anchors.mjs          (under a display: xvfb-run -a …)
//
// Ours: the time the page takes from the edited file's text (as a read
// answers it) to the review's new comment list: the line table, the check
// and the new records (`fileText`, then `reanchorFile`), timed in the page
// with performance.now(). The comments were checked once against the file
// as it was, as the app does when the file opens; each timed check starts
// from those same comments. Each sample is the mean of several checks (the
// page's clock is coarse). The frame: the median interval between animation
// frames in the same window, sampled in the same round. Goal: ≤ 0.5 frame.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';
import { launchApp, ROOT } from './session.mjs';
import { QUICK, ROUNDS, goalRow, interleave } from './rows.mjs';

const FILE = join(ROOT, 'ui/node_modules/typescript/lib/lib.dom.d.ts');
const COMMENTS = 1000;
const CHECKS_PER_SAMPLE = QUICK ? 2 : 8;
const FRAMES_PER_SAMPLE = 20;
export const GOAL = 0.5;

/** The anchor code as the page bundles it, exposed as `__anchors`. */
function anchorBundle() {
  const out = buildSync({
    stdin: {
      contents: [
        "export { reanchorFile } from './app/anchors/reanchor';",
        "export { contextAround } from './app/anchors/check';",
        "export { fileText } from './app/anchors/text';",
        "export { seededRandom } from './testing/random';",
      ].join('\n'),
      resolveDir: join(ROOT, 'ui'),
      loader: 'ts',
    },
    bundle: true,
    write: false,
    format: 'iife',
    globalName: '__anchorsModule',
    target: 'es2022',
    logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}

const EDITS = {
  // Every comment is below the edit: each one is looked for and moves.
  'lines inserted at the top': (lines) => ['// one', '// two', '// three', ...lines],
  // The common case: most comments read as before.
  'one line changed in the middle': (lines) => lines.map((l, i) => (i === lines.length >> 1 ? `${l} // edited` : l)),
};

// In the page: the comments made on the file as it was, and the two timers.
const SETUP = `
  const [text, count] = args;
  const { contextAround, seededRandom } = __anchorsModule;
  const lines = text.split('\\n');
  // Ranges of one to three lines anywhere in the file, the same in every run.
  const random = seededRandom(39);
  const ranges = Array.from({ length: count }, () => {
    const start = 1 + Math.floor(random() * (lines.length - 3));
    return [start, start + Math.floor(random() * 3)];
  });
  window.__anchorBench = {
    comments: ranges.map(([start, end], n) => ({
      id: 'c' + n, file: 'lib.dom.d.ts', language: 'typescript', range: { start, end },
      snippet: lines.slice(start - 1, end).join('\\n'), severity: 'should', body: 'b', tags: [], ragContext: [],
      createdAt: null, context: contextAround(lines, { start, end }), anchor: 'anchored', originalRange: null,
    })),
  };
  // The check made when the file was opened: every comment in place.
  __anchorsModule.reanchorFile(window.__anchorBench.comments, 'lib.dom.d.ts', __anchorsModule.fileText(text));
  return lines.length;`;

const CHECK = `
  const [edited, checks] = args;
  const { fileText, reanchorFile } = __anchorsModule;
  const { comments } = window.__anchorBench;
  let total = 0;
  let result;
  for (let i = 0; i < checks; i++) {
    const t0 = performance.now();
    result = reanchorFile(comments, 'lib.dom.d.ts', fileText(edited));
    total += performance.now() - t0;
  }
  const states = { anchored: 0, moved: 0, outdated: 0 };
  for (const c of result.comments) states[c.anchor] += 1;
  return { ms: total / checks, states };`;

const FRAME = `
  const [count] = args;
  const gaps = [];
  let last = await new Promise((r) => requestAnimationFrame(r));
  while (gaps.length < count) {
    const t = await new Promise((r) => requestAnimationFrame(r));
    gaps.push(t - last);
    last = t;
  }
  gaps.sort((a, b) => a - b);
  return gaps[gaps.length >> 1];`;

export async function run({ rounds = ROUNDS.rounds, warmup = ROUNDS.warmup } = {}) {
  const text = readFileSync(FILE, 'utf8');
  const lines = text.split('\n');
  const app = await launchApp();
  try {
    await app.run(`${anchorBundle()}; window.__anchorsModule = __anchorsModule; return true;`);
    await app.run(SETUP, text, COMMENTS);
    const rows = [];
    for (const [edit, apply] of Object.entries(EDITS)) {
      const edited = apply(lines).join('\n');
      let states = null;
      const [ours, frame] = await interleave(
        rounds,
        warmup,
        async () => {
          const r = await app.run(CHECK, edited, CHECKS_PER_SAMPLE);
          states = r.states;
          return r.ms;
        },
        () => app.run(FRAME, FRAMES_PER_SAMPLE),
      );
      rows.push({ edit, lines: lines.length, states, ours, frame });
    }
    return rows;
  } finally {
    await app.quit();
  }
}

/** The rows in the form bench/app/main.mjs prints. */
export function tableRows(results) {
  return results.map((r) =>
    goalRow({
      group: 'app: comments that follow the code',
      title: `re-check ${COMMENTS.toLocaleString('en')} comments on a ${r.lines.toLocaleString('en')}-line file, ${r.edit}`,
      per: 'per check',
      ours: r.ours,
      reference: r.frame,
      referenceLabel: 'one painted frame',
      goal: GOAL,
      note: `${r.states.anchored} anchored, ${r.states.moved} moved, ${r.states.outdated} outdated`,
    }),
  );
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
  for (const r of await run()) {
    const ours = median(r.ours);
    const frame = median(r.frame);
    console.log(
      `${r.edit}: ${ours.toFixed(2)} ms per check, frame ${frame.toFixed(2)} ms, ${(ours / frame).toFixed(3)} of a frame (goal ≤ ${GOAL})`,
      r.states,
    );
  }
}
