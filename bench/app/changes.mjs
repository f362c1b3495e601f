// The changes since a base, timed in the real window.
//
//   node bench/app/changes.mjs            (under a display: xvfb-run -a …)
//
// A generated repository of 10,000 files in 100 folders, one commit, then
// 500 changes: 150 files modified (50 of them staged), 100 added to the
// index, 100 deleted, 50 renamed with `git mv`, 100 untracked files in new
// nested folders (none of them like a deleted file, so no rename pairs
// them). A second copy also holds an ignored node_modules of
// 100,000 files. Both are written once to $TMPDIR/glimra-bench (a stamp
// says which) and never touched by a round: nothing here writes the index
// (git runs without optional locks).
//
// G1: `git_changes` {root, base: null}, from `invoke` in the page to the
//     value, against `git status --porcelain=v2 -uall` plus
//     `git diff --numstat HEAD`, run one after the other as processes.
//     Goal: at most 1.5×.
// G2: the same on the copy with node_modules, against G1's own time.
//     Goal: at most 1.1×.
// G3: a click on the Changes tab (from Files) → its list of 500 files
//     painted: from the click to two animation frames after the list holds
//     its rows (the ones on screen: the list is windowed), against
//     one painted frame: the same pane's text colour changed, to two frames
//     later. Goal: at most 2×.
// Rounds alternate which goes first, after a warm-up; figures are medians.
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp } from '../../e2e/harness.mjs';
import { describe, median } from './stats.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (process.env.BENCH_QUICK === '1' ? 2 : 7));
const WORK = join(tmpdir(), 'glimra-bench');
const STAMP = 'changes-v3';
const CHANGED = 500;

const gitEnv = { ...process.env, GIT_OPTIONAL_LOCKS: '0', GIT_CONFIG_NOSYSTEM: '1', HOME: tmpdir() };
const git = (root, ...args) =>
  execFileSync('git', ['-C', root, '-c', 'user.name=Bench', '-c', 'user.email=bench@example.org', ...args], {
    env: gitEnv,
    maxBuffer: 1 << 30,
  });

function source(i, variant = 0) {
  const lines = [`// file ${i}`, `export function f${i}(x: number): number {`];
  for (let k = 0; k < 20; k++) lines.push(`  x = x * ${k + 1} + ${(i * 31 + k) % 97}; // step ${k}`);
  if (variant) lines.push(`  // changed ${variant}`);
  lines.push('  return x;', '}', '');
  return lines.join('\n');
}

/** Text unlike every other file's, so rename detection pairs none of the new files with a deleted one. */
function unlike(i) {
  const lines = [];
  let x = i * 2654435761;
  for (let k = 0; k < 24; k++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    lines.push(`${k % 2 ? 'note' : 'item'}_${x.toString(36)} = "${(x >> 7).toString(16)} ${i}"`);
  }
  return lines.join('\n') + '\n';
}

function makeRepos() {
  const g1 = join(WORK, 'changes-repo');
  const g2 = join(WORK, 'changes-repo-modules');
  const stamp = join(WORK, 'changes.stamp');
  if (existsSync(stamp) && readFileSync(stamp, 'utf8') === STAMP && existsSync(g1) && existsSync(g2)) return { g1, g2 };
  rmSync(g1, { recursive: true, force: true });
  rmSync(g2, { recursive: true, force: true });
  mkdirSync(g1, { recursive: true });
  const path = (i) => `src/pkg${i % 100}/mod${i}.ts`;
  for (let i = 0; i < 10000; i++) {
    const p = join(g1, path(i));
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, source(i));
  }
  writeFileSync(join(g1, '.gitignore'), 'node_modules/\n');
  git(g1, 'init', '-q', '-b', 'main');
  // Ten thousand loose objects would start git's automatic gc in the
  // background, which packs and deletes them while the copy below reads them.
  git(g1, 'config', 'gc.auto', '0');
  git(g1, 'add', '-A');
  git(g1, 'commit', '-q', '-m', 'base');
  // 150 modified, the first 50 of them staged.
  for (let i = 0; i < 150; i++) writeFileSync(join(g1, path(i)), source(i, 1));
  git(g1, 'add', ...Array.from({ length: 50 }, (_, i) => path(i)));
  // 100 added to the index.
  for (let i = 0; i < 100; i++) writeFileSync(join(g1, `src/pkg${i}/added${i}.ts`), unlike(20000 + i));
  git(g1, 'add', ...Array.from({ length: 100 }, (_, i) => `src/pkg${i}/added${i}.ts`));
  // 100 deleted, 50 renamed.
  for (let i = 200; i < 300; i++) rmSync(join(g1, path(i)));
  for (let i = 300; i < 350; i++) git(g1, 'mv', path(i), `src/pkg${i % 100}/moved${i}.ts`);
  // 100 untracked, in new nested folders.
  for (let i = 0; i < 100; i++) {
    const p = join(g1, `new/area${i % 10}/deep${i % 3}/n${i}.ts`);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, unlike(30000 + i));
  }
  cpSync(g1, g2, { recursive: true });
  // The copies have new inodes and times: without a refresh every tracked
  // file's stat data would differ from the copied index, and each round
  // would hash all 10,000 files again (nothing here writes the index).
  git(g2, 'update-index', '-q', '--refresh');
  for (let d = 0; d < 1000; d++) {
    const dir = join(g2, `node_modules/pkg${d}/lib`);
    mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 100; f++) writeFileSync(join(dir, `f${f}.js`), `module.exports = ${d * 100 + f};\n`);
  }
  writeFileSync(stamp, STAMP);
  return { g1, g2 };
}

function runGit(root) {
  const start = process.hrtime.bigint();
  const a = spawnSync('git', ['-C', root, 'status', '--porcelain=v2', '-uall'], { env: gitEnv, maxBuffer: 1 << 30 });
  const b = spawnSync('git', ['-C', root, 'diff', '--numstat', 'HEAD'], { env: gitEnv, maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (a.status !== 0 || b.status !== 0) throw new Error(`git failed: ${a.stderr}${b.stderr}`);
  return { ms, status: a.stdout.toString() };
}

async function runOurs(app, root) {
  const r = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const t = performance.now();
     window.__HOST__.core.invoke('git_changes', { root: arguments[0], base: null }).then(
       (v) => done({ ms: performance.now() - t, files: v.files.length, truncated: v.truncated }),
       (e) => done({ error: String(e) }));`,
    root,
  );
  if (r.error) throw new Error(r.error);
  return r;
}

const twoFrames = `const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

/** Files tab → a click on Changes → the rows painted. */
async function openTab(app) {
  const r = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const want = arguments[0];
     ${twoFrames}
     (async () => {
       document.getElementById('tab-files').click();
       await twoFrames();
       const tree = document.getElementById('tree');
       const rows = tree.getElementsByClassName('changes-file');
       const t0 = performance.now();
       document.getElementById('tab-changes').click();
       const script = performance.now() - t0;
       // The list is windowed: its rows are the ones on screen, built in one pass.
       while (rows.length === 0) await new Promise((r) => requestAnimationFrame(r));
       await twoFrames();
       const ms = performance.now() - t0;
       const summary = tree.querySelector('.changes-summary')?.textContent ?? '';
       if (!summary.startsWith(want + ' files')) return { error: 'the summary says ' + summary };
       return { ms, script, rows: rows.length };
     })().then(done, (e) => done({ error: String(e) }));`,
    CHANGED,
  );
  if (r.error) throw new Error(r.error);
  return r;
}

/** The Changes pane's text colour changed, to two frames later. */
async function frame(app, n) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${twoFrames}
     (async () => {
       const tree = document.getElementById('tree');
       const t0 = performance.now();
       tree.style.color = arguments[0] % 2 ? 'rgb(200, 180, 120)' : 'rgb(180, 200, 140)';
       await twoFrames();
       const ms = performance.now() - t0;
       tree.style.color = '';
       await twoFrames();
       return ms;
     })().then(done);`,
    n,
  );
}

export async function run() {
  const { g1, g2 } = makeRepos();
  const check = runGit(g1);
  const gitCount = check.status.split('\n').filter(Boolean).length;
  const app = await launchApp({ args: [g1] });
  try {
    const first = await runOurs(app, g1);
    if (first.files !== CHANGED) throw new Error(`git_changes answered ${first.files} files, not ${CHANGED}`);
    await runOurs(app, g2);
    const g1Ours = [];
    const g1Git = [];
    const g2Ours = [];
    for (let i = 0; i < ROUNDS; i++) {
      if (i % 2 === 0) {
        g1Ours.push((await runOurs(app, g1)).ms);
        g2Ours.push((await runOurs(app, g2)).ms);
        g1Git.push(runGit(g1).ms);
      } else {
        g1Git.push(runGit(g1).ms);
        g2Ours.push((await runOurs(app, g2)).ms);
        g1Ours.push((await runOurs(app, g1)).ms);
      }
    }
    await app.driver.wait(async () => app.driver.executeScript(`return !document.getElementById('tab-changes').hidden`), 20000);
    await openTab(app);
    const tab = [];
    const script = [];
    const frames = [];
    const clickTab = async () => {
      const r = await openTab(app);
      tab.push(r.ms);
      script.push(r.script);
    };
    for (let i = 0; i < ROUNDS; i++) {
      if (i % 2 === 0) {
        await clickTab();
        frames.push(await frame(app, i));
      } else {
        frames.push(await frame(app, i));
        await clickTab();
      }
    }
    return [
      { id: 'G1', case: `git_changes, 10,000 files, ${CHANGED} changes (git status lists ${gitCount})`, ours: g1Ours, reference: g1Git, referenceLabel: 'git status + git diff --numstat', goal: 1.5 },
      { id: 'G2', case: 'the same plus an ignored node_modules of 100,000 files', ours: g2Ours, reference: g1Ours, referenceLabel: 'G1 (ours)', goal: 1.1 },
      { id: 'G3', case: `Changes tab opened → a list of ${CHANGED} files painted`, ours: tab, oursNote: `script ${describe(script)}`, reference: frames, referenceLabel: 'one painted frame', goal: 2 },
    ];
  } finally {
    await app.quit();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const r of await run())
    console.log(`${r.id} ${r.case}: ours ${describe(r.ours)}${r.oursNote ? ` (${r.oursNote})` : ''}, ${r.referenceLabel} ${describe(r.reference)}, ratio ${(median(r.ours) / median(r.reference)).toFixed(2)} (goal ≤ ${r.goal})`);
}
