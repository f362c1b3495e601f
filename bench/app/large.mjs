// A project of 150,000 listed entries in the real window: opening it (L6)
// against GNU find with the same prunes, a keystroke in the filter box (F2)
// and in quick open (Q2) against one painted frame, and what the listing
// costs the web process (M1) against a project of 8,000 entries, each
// listed in a fresh app and measured once its memory has settled.
//
//   node bench/app/main.mjs large        (under a display; BENCH_ROUNDS=N)
//
// The trees come from gen-tree.mjs, scaled: the same shapes and prunes as
// the listing case. The frame: the tree pane's text colour changed, to two
// animation frames later; the keystrokes are timed the same way, from the
// input event to two frames later.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { generateTree } from './gen-tree.mjs';
import { openFolderOnce, runFind } from './listing.mjs';
import { goalRow, interleave } from './rows.mjs';
import { launchApp, pss, sleep } from './session.mjs';

const GROUP = 'app: a large project';
const BIG = 150_000;
const SMALL = 8_000;
// gen-tree lists about 58,000 entries at scale 1.
const PER_SCALE = 58_000;

const PAGE = `
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const type = (el, text) => { el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })); };
window.__large = {
  async keystroke(selector, from, to) {
    const field = document.querySelector(selector);
    type(field, from);
    await frames();
    const t0 = performance.now();
    type(field, to);
    await frames();
    const ms = performance.now() - t0;
    return { ms, rows: document.querySelectorAll('#tree .tree-row, .qo-row').length };
  },
  async quickOpen(open) {
    if (open) document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, bubbles: true }));
    else document.getElementById('quick-open').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await frames();
    return document.querySelector('.qo-overlay').hidden === !open;
  },
  async frame() {
    const pane = document.getElementById('tree');
    await frames();
    const t0 = performance.now();
    pane.style.color = 'rgb(236, 226, 200)';
    await frames();
    const ms = performance.now() - t0;
    pane.style.color = '';
    await frames();
    return ms;
  },
};
return true;`;

/** The web process's proportional set size, KiB. */
function webProcessKib(app) {
  const pids = app.pids().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
  if (pids.length !== 1) throw new Error(`expected one web process, found ${pids.length}`);
  return pss(pids).kib;
}

/**
 * The web process once its memory has settled: sampled each second until
 * three samples in a row lie within 1 MiB (the listing's parse leaves
 * garbage that JSC collects within seconds), at most 15 samples.
 */
async function settledKib(app) {
  const samples = [];
  for (let i = 0; i < 15; i++) {
    await sleep(1000);
    samples.push(webProcessKib(app));
    const last = samples.slice(-3);
    if (last.length === 3 && Math.max(...last) - Math.min(...last) <= 1024) break;
  }
  return samples[samples.length - 1];
}

/**
 * What listing `root` adds to a fresh app's web process, in KiB: a process
 * of its own for each, so that no listing opened before, nor what the
 * timed rounds left, is counted with it.
 */
async function listingKib(root) {
  const app = await launchApp();
  try {
    const before = await settledKib(app);
    await openFolderOnce(app, root);
    return (await settledKib(app)) - before;
  } finally {
    await app.quit();
  }
}

export async function runLargeBench({ work, rounds: defaultRounds, warmup }) {
  const rounds = Number(process.env.BENCH_ROUNDS ?? defaultRounds);
  const big = join(work, 'tree-150k');
  const small = join(work, 'tree-8k');
  const bigInfo = generateTree(big, { scale: BIG / PER_SCALE });
  const smallInfo = generateTree(small, { scale: SMALL / PER_SCALE });
  process.stderr.write(`  large: ${bigInfo.listed} and ${smallInfo.listed} entries listed\n`);
  const rows = [];
  const app = await launchApp();
  try {
    // L6: opening the large project, against find over it.
    let painted = 0;
    const whole = [];
    const [l6, l6find] = await interleave(
      rounds,
      warmup,
      async () => {
        const r = await openFolderOnce(app, big);
        painted = r.rows;
        whole.push(r.wholeMs);
        return r.ms;
      },
      async () => runFind(big).ms,
    );
    rows.push(
      goalRow({
        group: GROUP,
        title: `L6 open a folder of ${bigInfo.listed.toLocaleString('en')} entries: the chooser's answer → the tree's first screen painted`,
        per: 'per open',
        ours: l6,
        reference: l6find,
        referenceLabel: 'GNU find',
        goal: 1.5,
        oursNote: `${painted} rows built`,
      }),
      goalRow({
        group: GROUP,
        title: 'L6 whole: the same opening → the whole listing in and the status said (information)',
        per: 'per open',
        ours: whole.slice(-l6.length),
        reference: l6find,
        referenceLabel: 'GNU find',
        goal: null,
      }),
    );
    process.stderr.write('  large: L6\n');

    await app.run(PAGE);
    // F2: the filter box; Q2: quick open, opened from the keyboard shortcut's action.
    const frameSamples = [];
    const f2 = [];
    const q2 = [];
    let f2rows = 0;
    let q2rows = 0;
    const filterPairs = [['u', 'ut'], ['m', 'mo'], ['a', 'ap'], ['s', 'st']];
    for (let i = 0; i < warmup + rounds; i++) {
      const [from, to] = filterPairs[i % filterPairs.length];
      const keep = i >= warmup;
      const f = await app.run('return window.__large.keystroke(".filter", args[0], args[1]);', from, to);
      await app.run('return window.__large.keystroke(".filter", "", "");');
      const frame = await app.run('return window.__large.frame();');
      if (!(await app.run('return window.__large.quickOpen(true);'))) throw new Error('quick open did not open');
      const q = await app.run('return window.__large.keystroke("#quick-open", args[0], args[1]);', from, to);
      if (!(await app.run('return window.__large.quickOpen(false);'))) throw new Error('quick open did not close');
      if (keep) {
        f2.push(f.ms);
        q2.push(q.ms);
        frameSamples.push(frame);
        f2rows = f.rows;
        q2rows = q.rows;
      }
    }
    rows.push(
      goalRow({
        group: GROUP,
        title: `F2 a keystroke in the filter box, ${bigInfo.listed.toLocaleString('en')} entries → list painted`,
        per: 'per keystroke',
        ours: f2,
        reference: frameSamples,
        referenceLabel: 'one painted frame',
        goal: 2,
        oursNote: `${f2rows} rows built`,
      }),
      goalRow({
        group: GROUP,
        title: `Q2 a keystroke in quick open, ${bigInfo.listed.toLocaleString('en')} entries → list painted`,
        per: 'per keystroke',
        ours: q2,
        reference: frameSamples,
        referenceLabel: 'one painted frame',
        goal: 2,
        oursNote: `${q2rows} rows`,
      }),
    );
    process.stderr.write('  large: F2, Q2\n');
  } finally {
    await app.quit();
  }

  // M1: what each project's listing adds to a fresh web process, settled.
  const per = [];
  for (let i = 0; i < Math.max(1, Math.min(rounds, 3)); i++) {
    const a = await listingKib(small);
    const b = await listingKib(big);
    per.push(((b - a) * 1024) / (bigInfo.listed - smallInfo.listed));
  }
  rows.push(
    goalRow({
      group: GROUP,
      title: `M1 the web process's memory (PSS) with ${bigInfo.listed.toLocaleString('en')} entries listed, minus with ${smallInfo.listed.toLocaleString('en')}, per added entry`,
      per: 'per entry',
      unit: 'bytes',
      ours: per,
      reference: per.map(() => 500),
      referenceLabel: 'goal, 500 B',
      goal: 1,
    }),
  );
  process.stderr.write('  large: M1\n');
  return rows;
}
