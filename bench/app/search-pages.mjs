// A large search as the reviewer sees it: the matches come in pages while
// the host searches, so the first ones paint long before the search ends.
//
//   node bench/app/search-pages.mjs        (under a display: xvfb-run -a …)
//
// "return", literal and case-sensitive, over /usr/include (about 90,000
// matching lines), against `rg` as a process over the same files (flags in
// search.mjs), its whole run from spawn to its whole output. Two rows:
//
// - first 200 painted: the app opened on the folder, "Match case" on, the
//   Search tab's field given the query and Enter pressed; from the Enter
//   keydown to two animation frames after the 200th result row is in the
//   list. Goal: at most 0.3× rg's whole run. (The tab shows at most 1,000
//   results; the time to its finished summary is given beside, for
//   information.)
// - whole search in pages, no cap: `search_text` asked to send pages, from
//   `invoke` in the page to every page taken in and turned into one object
//   per line, as the page's bridge does. Goal: at most 1.5× rg.
//
// Rounds alternate which goes first, after a warm-up; figures are medians.
import { fileURLToPath } from 'node:url';
import { launchApp } from '../../e2e/harness.mjs';
import { runRg } from './search.mjs';
import { describe, median } from './stats.mjs';

const ROOT = process.env.BENCH_SEARCH_ROOT ?? '/usr/include';
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (process.env.BENCH_QUICK === '1' ? 2 : 7));
const CASE = { query: 'return', caseSensitive: true, regex: false };
const FIRST = 200;

const twoFrames = `const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

/** Enter in the Search tab → the first 200 rows painted, and → the finished summary painted. */
async function paintedRound(app, query) {
  const r = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [query, first] = arguments;
     ${twoFrames}
     const field = document.getElementById('search-query');
     const list = document.querySelector('.search-results');
     const summary = document.querySelector('.search-summary');
     const enter = () => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
     const type = (text) => { field.value = text; field.dispatchEvent(new Event('input')); };
     (async () => {
       // An empty search empties the list: the rows counted below are this round's.
       type(''); enter();
       await twoFrames();
       if (list.children.length !== 0) throw new Error('the list was not emptied');
       const hits = list.getElementsByClassName('search-hit');
       let firstMs = null;
       let seen = false;
       const t0 = { at: 0 };
       const observer = new MutationObserver(() => {
         if (seen || hits.length < first) return;
         seen = true;
         observer.disconnect();
         twoFrames().then(() => { firstMs = performance.now() - t0.at; });
       });
       observer.observe(list, { childList: true });
       type(query);
       t0.at = performance.now();
       enter();
       // The finished summary: polled each frame, timed to two frames after it shows.
       for (;;) {
         await new Promise((r) => requestAnimationFrame(r));
         if (summary.textContent !== 'Searching…' && summary.textContent !== '') break;
       }
       await twoFrames();
       const wholeMs = performance.now() - t0.at;
       while (firstMs === null) await twoFrames();
       return { firstMs, wholeMs, rows: hits.length, summary: summary.textContent };
     })().then(done, (e) => done({ error: String(e) }));`,
    query,
    FIRST,
  );
  if (r.error) throw new Error(r.error);
  if (r.rows < FIRST) throw new Error(`only ${r.rows} rows painted: ${r.summary}`);
  return r;
}

let nextId = 1_000_000;

/** The whole search in pages, no cap, taken in as the bridge does. */
async function pagedRound(app) {
  const r = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [root, c, id] = arguments;
     (async () => {
       const results = [];
       const early = new Map();
       let next = 0;
       let want = -1;
       let finish;
       const all = new Promise((r) => (finish = r));
       const take = () => {
         for (let p = early.get(next); p !== undefined; p = early.get(next)) {
           early.delete(next++);
           for (const { path, lines } of p.files)
             for (let i = 0; i + 3 < lines.length; i += 4)
               results.push({ path, line: lines[i], column: lines[i + 1], length: lines[i + 2], text: lines[i + 3] });
         }
         if (want >= 0 && next >= want) finish();
       };
       const off = window.__HOST__.events.subscribe((type, page) => {
         if (type !== 'search-page' || page.search !== id) return;
         early.set(page.seq, page);
         take();
       });
       const t = performance.now();
       const end = await window.__HOST__.core.invoke('search_text',
         { root, query: c.query, caseSensitive: c.caseSensitive, regex: c.regex, maxResults: 1e12, pages: id });
       want = end.pages;
       take();
       await all;
       const ms = performance.now() - t;
       off();
       return { ms, count: results.length, pages: end.pages };
     })().then(done, (e) => done({ error: String(e) }));`,
    ROOT,
    CASE,
    nextId++,
  );
  if (r.error) throw new Error(r.error);
  return r;
}

export async function run() {
  const app = await launchApp({ args: [ROOT] });
  try {
    // The folder listed, the Search tab shown, "Match case" on.
    await app.driver.wait(async () => app.driver.executeScript(`return document.querySelectorAll('.tree-row').length > 0`), 60000);
    await app.driver.executeScript(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'F', code: 'KeyF', ctrlKey: true, shiftKey: true, bubbles: true }))`);
    await app.driver.wait(async () => app.driver.executeScript(`return document.getElementById('search-query') !== null`), 10000);
    await app.driver.executeScript(`document.querySelector('.search-opt[title="Match case"]').click()`);

    const warm = await pagedRound(app);
    const ref = runRg(CASE);
    const rgLines = ref.stdout.toString('latin1').split('\n').filter(Boolean).length;
    await paintedRound(app, CASE.query);
    const painted = [];
    const paintedWhole = [];
    const paged = [];
    const rg = [];
    let pages = 0;
    for (let i = 0; i < ROUNDS; i++) {
      const ours = async () => {
        const p = await paintedRound(app, CASE.query);
        painted.push(p.firstMs);
        paintedWhole.push(p.wholeMs);
        const w = await pagedRound(app);
        paged.push(w.ms);
        pages = w.pages;
      };
      if (i % 2 === 0) {
        await ours();
        rg.push(runRg(CASE).ms);
      } else {
        rg.push(runRg(CASE).ms);
        await ours();
      }
    }
    return [
      {
        case: `first ${FIRST} results painted (Enter → rows, two frames)`,
        ours: painted,
        oursNote: `tab finished (1,000 shown) ${median(paintedWhole).toFixed(1)} ms`,
        ripgrep: rg,
        ratio: +(median(painted) / median(rg)).toFixed(2),
        goal: 0.3,
      },
      {
        case: `whole search in ${pages} pages, ${warm.count} lines (rg ${rgLines})`,
        ours: paged,
        ripgrep: rg,
        ratio: +(median(paged) / median(rg)).toFixed(2),
        goal: 1.5,
      },
    ];
  } finally {
    await app.quit();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rows = await run();
  console.table(
    rows.map((r) => ({ case: r.case, ours: describe(r.ours), rg: describe(r.ripgrep), ratio: r.ratio, goal: r.goal, note: r.oursNote ?? '' })),
  );
}
