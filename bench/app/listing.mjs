// Listing a project: read_tree through the bridge (L1), the host's walk and
// JSON text alone (L1h), and opening a folder in the window until the tree is
// painted (L2), each against GNU find with the same prunes over the same tree.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { By, ROOT, TWO_FRAMES, chooseFolder, launchApp, timeCommand } from './session.mjs';
import { goalRow, interleave, missingRow } from './rows.mjs';

const GROUP = 'app: listing';
const FIND = 'GNU find';
// The most entries "Open folder…" lists.
const APP_LIMIT = 8000;

// The directories every listing skips, besides hidden ones other than .glimra.
const IGNORED_DIRS = [
  'node_modules', '.git', '.idea', '.vscode', 'vendor', 'dist', 'build', '__pycache__', '.pytest_cache',
  '.mypy_cache', 'target', 'coverage', '.glimra-review', 'twig-cache', '.venv', 'venv', 'env',
];

// A hidden name other than .glimra, spelled out for a POSIX extended regex
// (which has no negative look-ahead): "." then anything that is not "glimra".
const HIDDEN_NOT_GLIMRA =
  '\\.(|[^g/][^/]*|g|g[^l/][^/]*|gl|gl[^i/][^/]*|gli|gli[^m/][^/]*|glim|glim[^r/][^/]*|glimr|glimr[^a/][^/]*|glimra[^/]+)';

/**
 * find's arguments: the same prunes as the host, one root-relative path per
 * line. The cheapest form we know: one regex, tried on directories only (the
 * -name tests written out one by one run on every entry), in the C locale.
 */
export function findArgs(root) {
  const visible = IGNORED_DIRS.filter((n) => !n.startsWith('.'));
  const regex = `.*/(${visible.map((n) => n.replace(/[.]/g, '\\.')).join('|')}|${HIDDEN_NOT_GLIMRA})`;
  return [root, '-mindepth', '1', '-type', 'd', '-regextype', 'posix-extended', '-regex', regex, '-prune', '-o', '-printf', '%P\n'];
}

// The C locale: find's regex and the printing then work on bytes, as the
// host's walk does.
const FIND_ENV = { ...process.env, LC_ALL: 'C' };

export function runFind(root) {
  return timeCommand('find', findArgs(root), FIND_ENV);
}

/** find stopped after the first `n` paths (head closes the pipe; find ends on the next write). */
function runFindHead(root, n) {
  return timeCommand('sh', ['-c', `find "$@" | head -n ${n}`, 'sh', ...findArgs(root)], FIND_ENV);
}

const READ_TREE = `
  const t0 = performance.now();
  const value = await window.__HOST__.core.invoke('read_tree', { root: arguments[0], maxEntries: 1e12 });
  const ms = performance.now() - t0;
  return arguments[1] ? { ms, paths: value.map((e) => e.path) } : { ms, count: value.length };`;

function sameSet(a, b) {
  if (a.length !== b.length) return false;
  const s = new Set(a);
  return b.every((p) => s.has(p));
}

// Installed before "Open folder…" is clicked: from the status line's
// "Scanning …" (set as soon as the chooser's answer arrives) to the first
// change of the tree pane after it, plus two frames.
export const WATCH_OPEN = `
  const status = document.getElementById('status');
  const tree = document.getElementById('tree');
  let t0 = null;
  window.__benchOpen = new Promise((resolve) => {
    const observer = new MutationObserver((records) => {
      if (t0 === null) {
        if ((status.textContent || '').includes('Scanning ')) t0 = performance.now();
        return;
      }
      if (!records.some((r) => tree.contains(r.target))) return;
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() =>
        resolve({ ms: performance.now() - t0, rows: tree.querySelectorAll('.tree-row').length })));
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  // A large folder's first entries show before its whole listing is in:
  // the status says "Scanning …" until then.
  window.__benchWhole = new Promise((resolve) => {
    const check = () => {
      if (t0 !== null && !(status.textContent || '').includes('Scanning ')) {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
      } else setTimeout(check, 5);
    };
    check();
  });`;

export async function openFolderOnce(app, root) {
  await app.driver.executeScript(WATCH_OPEN);
  const button = await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']"));
  await button.click();
  await chooseFolder(root);
  const r = await app.run('return await window.__benchOpen;');
  // What comes next is timed on the whole listing, not on the first screen's.
  r.wholeMs = await app.run('return await window.__benchWhole;');
  const status = await app.driver.findElement(By.id('status')).getText();
  if (/failed/i.test(status)) throw new Error(`open folder: ${status}`);
  return r;
}

export async function runListingBench({ tree, listed, rounds, warmup }) {
  const rows = [];
  const app = await launchApp();
  try {
    // Once: the page and find list the same paths.
    const found = runFind(tree).stdout.split('\n').filter(Boolean);
    const once = await app.run(READ_TREE, tree, true);
    if (!sameSet(found, once.paths)) {
      throw new Error(`read_tree and find disagree: ${once.paths.length} vs ${found.length} paths`);
    }
    process.stderr.write(`  listing: ${found.length} paths, the same set from read_tree and find\n`);

    const [l1, l1find] = await interleave(
      rounds,
      warmup,
      async () => (await app.run(READ_TREE, tree, false)).ms,
      async () => runFind(tree).ms,
    );
    rows.push(
      goalRow({
        group: GROUP,
        title: `L1 read_tree, no limit, invoke in the page → value (${found.length.toLocaleString('en')} entries)`,
        per: 'per listing',
        ours: l1,
        reference: l1find,
        referenceLabel: FIND,
        goal: 1.5,
      }),
    );
    process.stderr.write('  listing: L1\n');

    const walkBench = join(ROOT, 'build', 'host', 'walk_bench');
    if (existsSync(walkBench)) {
      // Timed as a process, from its start to its output read, as find is.
      let entries = 0;
      const [l1h, l1hfind] = await interleave(
        rounds,
        warmup,
        async () => {
          const r = timeCommand(walkBench, [tree, '1']);
          entries = Number(r.stdout.trim().split(/\s+/)[1]);
          return r.ms;
        },
        async () => runFind(tree).ms,
      );
      if (entries !== found.length) throw new Error(`walk_bench listed ${entries} entries, find ${found.length}`);
      rows.push(
        goalRow({
          group: GROUP,
          title: "L1h the host's walk + JSON text alone (walk_bench, as a process)",
          per: 'per listing',
          ours: l1h,
          reference: l1hfind,
          referenceLabel: FIND,
          goal: 1.2,
        }),
      );
      process.stderr.write('  listing: L1h\n');
    } else {
      rows.push(missingRow({ group: GROUP, title: 'L1h the host\'s walk + JSON text alone', why: 'build/host/walk_bench not built', goal: 1.2 }));
    }

    // The app lists at most 8,000 entries; find stops at as many.
    let painted = 0;
    let listedByApp = 0;
    const headCount = Math.min(APP_LIMIT, found.length);
    let headed = 0;
    const [l2, l2find] = await interleave(
      rounds,
      warmup,
      async () => {
        const r = await openFolderOnce(app, tree);
        painted = r.rows;
        return r.ms;
      },
      async () => {
        const r = runFindHead(tree, headCount);
        headed = r.stdout.split('\n').filter(Boolean).length;
        return r.ms;
      },
    );
    listedByApp = await app.run(
      `return (await window.__HOST__.core.invoke('read_tree', { root: arguments[0], maxEntries: ${APP_LIMIT} })).length;`,
      tree,
    );
    if (headed !== headCount || listedByApp !== headCount) {
      throw new Error(`L2: the app listed ${listedByApp} entries, find printed ${headed}; both should be ${headCount}`);
    }
    rows.push(
      goalRow({
        group: GROUP,
        title: `L2 open a folder: the chooser's answer → tree painted (${headCount.toLocaleString('en')} entries)`,
        per: 'per open',
        ours: l2,
        reference: l2find,
        referenceLabel: `${FIND} | head -n ${headCount}`,
        goal: 3,
        oursNote: `${painted} rows shown`,
        refNote: `${headCount.toLocaleString('en')} of ${(listed ?? found.length).toLocaleString('en')} paths`,
      }),
    );
    process.stderr.write('  listing: L2\n');
  } finally {
    await app.quit();
  }
  return rows;
}

