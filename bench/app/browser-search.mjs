// Search in browser mode: the built page in Chromium, over a generated
// folder of small files handed to the page as a real directory handle
// (dropped on the page through the DevTools protocol, since the folder
// picker cannot be driven headless).
//
//   node bench/app/browser-search.mjs      (needs build/ui: the page built by Vite)
//   BENCH_BROWSER_FILES=2450 node bench/app/browser-search.mjs
//
// The folder holds BENCH_BROWSER_FILES visible files (49,000 by default,
// 2,450 in the quick mode) with skipped folders beside them.
//
// Ours: the Search panel, from Enter in its field to its summary reading
// "No results." (a query found nowhere, so every file is read), timed in
// the page: the first search after the folder is opened (a fresh handle
// each round), then another query with nothing changed on disk. Reference,
// in the same tab and the same rounds: a plain page's way, walking the same
// handle one directory at a time and reading every listed file one after
// another with indexOf. Two more figures show what the browser itself
// costs, whatever a page does: listing every folder (all at once), and
// getFile() alone for every file with 256 in flight. The goal of the rows
// is ours at most 5 s.
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchChromium, servePage } from '../../e2e/browser.mjs';
import { dropFolder } from '../../e2e/drop-folder.mjs';
import { generateTree } from './gen-tree.mjs';
import { QUICK } from './rows.mjs';
import { describe, median } from './stats.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (QUICK ? 1 : 5));
const FILES = Number(process.env.BENCH_BROWSER_FILES ?? (QUICK ? 2450 : 49000));

const SKIP = `(n) => ['node_modules', '.git', '.idea', '.vscode', 'vendor', 'dist', 'build', '__pycache__',
  '.pytest_cache', '.mypy_cache', 'target', 'coverage', '.glimra-review', 'twig-cache', '.venv', 'venv', 'env']
  .includes(n) || (n.startsWith('.') && n !== '.glimra')`;

export async function run({ rounds = ROUNDS, warmup = QUICK || rounds < 2 ? 0 : 1, files = FILES } = {}) {
  // The generated tree's visible part is 51,000 files at scale 1; 49,000 files lie in 6,725 folders.
  const name = files === 49000 ? 'tree-49k' : files === 2450 ? 'tree-49k-small' : `tree-browser-${files}`;
  const tree = join(tmpdir(), 'glimra-bench', name);
  const scale = (files / 49000) * (49 / 51);
  const info = generateTree(tree, { scale });
  const shown = info.listed - Math.round(scale * 7000);
  const page = await servePage();
  const driver = await launchChromium();
  try {
    await driver.manage().setTimeouts({ script: 900000 });
    await driver.get(page.url);
    await driver.executeScript('window.showDirectoryPicker = async () => window.__droppedFolder;');
    // A fresh handle each time, so nothing the page kept of the last one helps.
    const open = async () => {
      await dropFolder(driver, tree);
      const said = await driver.executeAsyncScript(
        `const done = arguments[0];
         const status = document.getElementById('status');
         const watch = new MutationObserver(() => {
           if (/confident|Could not/.test(status.textContent)) { watch.disconnect(); done(status.textContent); }
         });
         watch.observe(status, { childList: true, characterData: true, subtree: true });
         [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder…').click();`,
      );
      if (/Could not read|failed/i.test(said)) throw new Error(said);
      await driver.executeScript(`document.getElementById('tab-search').click()`);
    };
    const search = (query) =>
      driver.executeAsyncScript(
        `const [query, done] = arguments;
         const field = document.getElementById('search-query');
         const summary = document.querySelector('.search-summary');
         field.value = query;
         field.dispatchEvent(new Event('input'));
         const t = performance.now();
         field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
         let started = summary.textContent !== 'No results.';
         const check = () => {
           if (summary.textContent === 'No results.' && started) done(performance.now() - t);
           else if (summary.classList.contains('error')) done(-1);
           else { started ||= summary.textContent !== 'No results.'; setTimeout(check, 5); }
         };
         setTimeout(check, 0);`,
        query,
      );
    const inPage = (body) =>
      driver.executeAsyncScript(
        `const done = arguments[0];
         const skip = ${SKIP};
         const root = window.__droppedFolder;
         const t = performance.now();
         (async () => { ${body} })().then((ok) => done(ok ? performance.now() - t : -1), () => done(-1));`,
      );
    const plain = () =>
      inPage(`let hits = 0;
        async function walk(dir) {
          for await (const e of dir.values()) {
            if (e.kind === 'directory') { if (!skip(e.name)) await walk(e); }
            else if ((await (await e.getFile()).text()).includes('zq-absent-7')) hits += 1;
          }
        }
        await walk(root);
        return hits === 0;`);
    const walkOnly = () =>
      inPage(`window.__handles = [];
        async function walk(dir) {
          const below = [];
          for await (const e of dir.values()) {
            if (e.kind === 'directory') { if (!skip(e.name)) below.push(walk(e)); }
            else window.__handles.push(e);
          }
          await Promise.all(below);
        }
        await walk(root);
        return window.__handles.length === ${shown};`);
    const getFileOnly = () =>
      inPage(`const handles = window.__handles;
        let next = 0;
        const lane = async () => { while (next < handles.length) await handles[next++].getFile(); };
        await Promise.all(Array.from({ length: 256 }, lane));
        return true;`);
    const samples = { first: [], again: [], plain: [], walk: [], getFile: [] };
    const oursRound = async (keep) => {
      await open();
      const first = await search('zq-absent-7');
      const again = await search('zq-absent-8');
      if (keep) samples.first.push(first), samples.again.push(again);
    };
    const theirsRound = async (keep) => {
      const figures = { plain: await plain(), walk: await walkOnly(), getFile: await getFileOnly() };
      if (keep) for (const [k, v] of Object.entries(figures)) samples[k].push(v);
    };
    for (let i = 0; i < warmup; i++) await oursRound(false), await theirsRound(false);
    for (let i = 0; i < rounds; i++) {
      if (i % 2 === 0) await oursRound(true), await theirsRound(true);
      else await theirsRound(true), await oursRound(true);
    }
    if (Object.values(samples).some((xs) => xs.includes(-1))) throw new Error('a search failed or found the absent query');
    const row = (label, ours) => ({
      case: `${label}, no hits over ${shown} files`,
      ours,
      plain: samples.plain,
      walk: samples.walk,
      getFile: samples.getFile,
      oursText: describe(ours),
      plainText: describe(samples.plain),
      walkText: describe(samples.walk),
      getFileText: describe(samples.getFile),
      ratio: +(median(ours) / median(samples.plain)).toFixed(2),
    });
    return [row('first search', samples.first), row('search again, nothing changed', samples.again)];
  } finally {
    await driver.quit();
    await page.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rows = await run();
  console.table(rows.map(({ ours, plain, walk, getFile, ...r }) => r));
  const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)} ms`;
  for (const r of rows) {
    console.log(`${r.case}: ours ${range(r.ours)}, plain ${range(r.plain)}, listing alone ${range(r.walk)}, getFile() alone ${range(r.getFile)}`);
  }
}
