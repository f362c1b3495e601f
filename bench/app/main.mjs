// The benchmarks of the whole app, in the real window under X: listing (L1,
// L1h, L2), start-up and memory (S1, S2), the relay (N1), the review loop
// (L3, L4, L5, F1), search (whole and in pages), quick open, the re-check of
// comments after an edit, the changes (G1–G3) and the agent's side (A1, A2).
// Prints its rows for bench/main.ts the way the page cases do (one
// BENCH_ROWS line).
//
// Usage (bench/run.sh does this): node bench/app/main.mjs [listing|start|relay|loop|search|searchpages|quickopen|anchors|changes|agent …]
// Needs a DISPLAY (run.sh starts xvfb-run when there is none) and the app
// built in build/host.

import { existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { run as runAnchorsBench, tableRows as anchorRows } from './anchors.mjs';
import { generateTree } from './gen-tree.mjs';
import { runLargeBench } from './large.mjs';
import { runListingBench } from './listing.mjs';
import { runLongLineBench } from './long-line.mjs';
import { runLoopBench } from './loop.mjs';
import { run as runQuickOpenBench } from './quickopen.mjs';
import { runRelayBench } from './relay.mjs';
import { QUICK, ROUNDS, goalRow, referencesRow } from './rows.mjs';
import { run as runBrowserSearchBench } from './browser-search.mjs';
import { run as runSearchBench } from './search.mjs';
import { run as runSearchPagesBench } from './search-pages.mjs';
import { run as runChangesBench } from './changes.mjs';
import { runA1, runA2 } from './agent.mjs';
import { APP } from './session.mjs';
import { median } from './stats.mjs';

const describeMedian = (xs) => `${median(xs).toFixed(1)} ms`;
import { runStartBench } from './start.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const WORK = join(tmpdir(), 'glimra-bench');
mkdirSync(WORK, { recursive: true });

if (!existsSync(APP)) {
  console.error(`bench: ${APP} is missing; build it first (scripts/build.sh glimra-code-viewer walk_bench)`);
  process.exit(1);
}

const CASES = {
  listing: () => {
    // The quick mode lists a twentieth of the tree: it checks that the case works.
    const scale = QUICK ? 0.05 : 1;
    const tree = join(WORK, QUICK ? 'tree-small' : 'tree');
    const info = generateTree(tree, { scale });
    process.stderr.write(`  tree: ${info.files} files in ${info.dirs} directories\n`);
    return runListingBench({ tree, listed: info.listed, ...ROUNDS });
  },
  start: () => runStartBench({ work: WORK, ...ROUNDS }),
  longline: () => runLongLineBench({ ...ROUNDS }),
  relay: () => runRelayBench({ ...ROUNDS }),
  // These three keep their own scripts (each runs alone too); their figures
  // become rows of the same shape here.
  loop: async () => {
    const rows = await runLoopBench({ rounds: QUICK ? 1 : 7 });
    return rows
      .filter((r) => r.goal !== null)
      .map((r) =>
        referencesRow({
          group: 'app: review loop',
          title: `${r.id} ${r.action}`,
          per: 'per action',
          ours: r.samples.ours,
          references: [
            { label: 'frame', samples: r.samples.frame, goal: r.goal },
            { label: r.floorLabel, samples: r.samples.floor, goal: r.floorGoal },
          ],
          names: ['one painted frame', 'DOM floor'],
        }),
      );
  },
  search: async () => {
    const rows = await runSearchBench();
    return rows.map((r) =>
      goalRow({
        group: 'app: search',
        title: `search_text over /usr/include, ${r.case}, ${r.lines} lines${r.samePairs ? ', same lines as rg' : ''}`,
        per: 'per search',
        ours: r.samples.ours,
        reference: r.samples.ripgrep,
        referenceLabel: 'rg',
        goal: 2,
      }),
    );
  },
  searchpages: async () => {
    const rows = await runSearchPagesBench();
    return rows.map((r) =>
      goalRow({
        group: 'app: search',
        title: `"return" over /usr/include, ${r.case}`,
        per: 'per search',
        ours: r.ours,
        oursNote: r.oursNote,
        reference: r.ripgrep,
        referenceLabel: 'rg, whole run',
        goal: r.goal,
      }),
    );
  },
  changes: async () => {
    const rows = await runChangesBench();
    return rows.map((r) =>
      goalRow({
        group: 'app: changes',
        title: `${r.id} ${r.case}`,
        per: r.id === 'G3' ? 'per click' : 'per call',
        ours: r.ours,
        oursNote: r.oursNote,
        reference: r.reference,
        referenceLabel: r.referenceLabel,
        goal: r.goal,
      }),
    );
  },
  agent: async () => {
    const [a2] = await runA2();
    const [a1] = await runA1();
    return [
      goalRow({
        group: 'app: agent',
        title: `A2 ${a2.case}`,
        per: 'per run',
        ours: a2.ours,
        reference: a2.reference,
        referenceLabel: a2.referenceLabel,
        goal: a2.goal,
      }),
      // A goal in time, not a ratio: the reference column is the goal itself.
      goalRow({
        group: 'app: agent',
        title: `A1 ${a1.case}`,
        per: 'per reply',
        ours: a1.ours,
        oursNote: `page work ${describeMedian(a1.work)}, one frame ${a1.frame.toFixed(1)} ms`,
        reference: a1.ours.map(() => a1.goal),
        referenceLabel: 'goal 250 ms',
        goal: 1,
      }),
    ];
  },
  browsersearch: async () => {
    const rows = await runBrowserSearchBench();
    return rows.map((r) =>
      referencesRow({
        group: 'browser: search',
        title: `page search in Chromium, ${r.case}`,
        per: 'per search',
        ours: r.ours,
        oursNote: 'goal: at most 5 s',
        references: [
          { label: 'plain walk and read', samples: r.plain, goal: 1 },
          { label: 'listing alone', samples: r.walk, goal: null, note: 'every folder, all at once' },
          { label: 'getFile() alone', samples: r.getFile, goal: null, note: '256 in flight' },
        ],
        names: ['plain walk and read', 'listing alone', 'getFile() alone'],
      }),
    );
  },
  anchors: async () => anchorRows(await runAnchorsBench()),
  quickopen: async () => {
    const rows = await runQuickOpenBench();
    return rows.map((r) =>
      referencesRow({
        group: 'app: quick open',
        title: r.case,
        per: 'per keystroke',
        ours: r.samples.ours,
        oursNote: `script ${describeMedian(r.samples.oursScript)}`,
        references: [
          { label: 'frame', samples: r.samples.frame, goal: 1.25 },
          { label: '50 rows', samples: r.samples.floor, goal: 2, note: `script ${describeMedian(r.samples.floorScript)}` },
        ],
        names: ['one painted frame', 'DOM floor'],
      }),
    );
  },
  // Last: after listing 150,000 entries this machine stays slow for about a
  // minute (a one-line file opened right after took 140-164 ms against
  // 69-90 ms otherwise, the same build), which would tell on whatever came next.
  large: () => runLargeBench({ work: WORK, ...ROUNDS }),
};

const wanted = process.argv.slice(2);
const names = wanted.length > 0 ? wanted : Object.keys(CASES);
const unknown = names.filter((n) => !(n in CASES));
if (unknown.length > 0) {
  console.error(`bench: unknown app case ${unknown.join(', ')}; cases: ${Object.keys(CASES).join(', ')}`);
  process.exit(2);
}

const rows = [];
let failed = false;
for (const name of names) {
  process.stderr.write(`  app: ${name}\n`);
  try {
    rows.push(...(await CASES[name]()));
  } catch (e) {
    failed = true;
    process.stderr.write(`bench: app ${name} failed: ${e?.stack ?? e}\n`);
  }
}
process.stdout.write('BENCH_ROWS ' + JSON.stringify(rows) + '\n');
process.exit(failed ? 1 : 0);
