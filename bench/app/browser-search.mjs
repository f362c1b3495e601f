// Search in browser mode: the built page in Chromium, over a generated
// folder of 49,000 small files handed to the page as a real directory handle
// (dropped on the page through the DevTools protocol, since the folder
// picker cannot be driven headless).
//
//   node bench/app/browser-search.mjs      (needs build/ui: the page built by Vite)
//
// Ours: the Search panel, from Enter in its field to its summary reading
// "No results." (a query found nowhere, so every file is read), timed in
// the page. Reference, in the same tab and the same rounds: a plain page's
// way, walking the same handle one directory at a time and reading every
// listed file one after another with indexOf. The goal of the row is ours
// at most 5 s; the ratio shows what the handles kept and the reads in
// flight buy over the plain way.
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchChromium, servePage } from '../../e2e/browser.mjs';
import { dropFolder } from '../../e2e/drop-folder.mjs';
import { generateTree } from './gen-tree.mjs';
import { interleave, QUICK } from './rows.mjs';
import { describe, median } from './stats.mjs';

const QUERY = 'zq-absent-7';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (QUICK ? 1 : 5));

export async function run({ rounds = ROUNDS, warmup = QUICK || rounds < 2 ? 0 : 1 } = {}) {
  // 49,000 visible files in 6,725 folders, with skipped folders beside them.
  const tree = join(tmpdir(), 'glimra-bench', QUICK ? 'tree-49k-small' : 'tree-49k');
  const info = generateTree(tree, { scale: (QUICK ? 0.05 : 1) * (49 / 51) });
  const files = info.listed - Math.round((QUICK ? 0.05 : 1) * (49 / 51) * 7000);
  const page = await servePage();
  const driver = await launchChromium();
  try {
    await driver.get(page.url);
    await dropFolder(driver, tree);
    await driver.executeScript('window.showDirectoryPicker = async () => window.__droppedFolder;');
    await driver.executeScript(
      `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder…').click()`,
    );
    await driver.wait(
      async () => /confident|Could not/.test(await driver.executeScript(`return document.getElementById('status').textContent`)),
      120000,
    );
    await driver.executeScript(`document.getElementById('tab-search').click()`);
    const ours = () =>
      driver.executeAsyncScript(
        `const [query, done] = arguments;
         const field = document.getElementById('search-query');
         const summary = document.querySelector('.search-summary');
         field.value = query;
         field.dispatchEvent(new Event('input'));
         const t = performance.now();
         field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
         const check = () => {
           if (summary.textContent === 'No results.') done(performance.now() - t);
           else if (summary.classList.contains('error')) done(-1);
           else setTimeout(check, 5);
         };
         check();`,
        QUERY,
      );
    const plain = () =>
      driver.executeAsyncScript(
        `const [query, done] = arguments;
         const skip = (n) => ['node_modules', '.git', '.idea', '.vscode', 'vendor', 'dist', 'build', '__pycache__',
           '.pytest_cache', '.mypy_cache', 'target', 'coverage', '.glimra-review', 'twig-cache', '.venv', 'venv', 'env']
           .includes(n) || (n.startsWith('.') && n !== '.glimra');
         const t = performance.now();
         (async () => {
           let hits = 0;
           async function walk(dir) {
             for await (const e of dir.values()) {
               if (e.kind === 'directory') { if (!skip(e.name)) await walk(e); }
               else if ((await (await e.getFile()).text()).includes(query)) hits += 1;
             }
           }
           await walk(window.__droppedFolder);
           return hits;
         })().then((hits) => done(hits === 0 ? performance.now() - t : -1), () => done(-1));`,
        QUERY,
      );
    const driverTimeout = { script: 600000 };
    await driver.manage().setTimeouts(driverTimeout);
    const [a, b] = await interleave(rounds, warmup, ours, plain);
    if (a.includes(-1) || b.includes(-1)) throw new Error('a search failed or found the absent query');
    return [{ case: `no hits over ${files} files`, ours: a, plain: b, oursText: describe(a), plainText: describe(b), ratio: +(median(a) / median(b)).toFixed(2) }];
  } finally {
    await driver.quit();
    await page.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rows = await run();
  console.table(rows.map(({ ours, plain, ...r }) => r));
}
