// The review loop in the real window: how long the page takes from a user's
// action to the second animation frame after it, against one painted frame
// and against the DOM doing the same work, measured in the same window in the
// same run.
//
//   node bench/app/loop.mjs [--quick]        prints a Markdown table
//   import { runLoopBench } from './loop.mjs'; await runLoopBench({ rounds: 7 })
//
// Needs the app built (build/host/glimra-code-viewer) and WebKitWebDriver;
// starts its own Xvfb when there is no DISPLAY. Rounds alternate whether ours
// or the references go first, after a warm-up round; figures are medians.
//
//   L3  open a 3,000+ line source file (typing.py)      → first screen painted
//   L4  click a line → composer painted; shift-click → composer moved
//   L5  open a 39,000-line file (lib.dom.d.ts)          → first screen painted
//   F1  a keystroke in the filter box, ~740-file tree   → list painted
//
// The frame: the code pane's text colour changed, to the second frame after
// it; every visible line is painted again and nothing is built or laid out.
// It is what any visible answer costs in this window at the least.
// The floor of an opening or a filter: the same rows the view built (it
// builds the rows on screen and a few beyond, and sized gaps for the rest),
// as markup put in with one innerHTML over the pane, layout forced. The floor
// of a click: one row's class changed. Option rows show other ways of putting
// all the rows in, measured on the same markup.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chooseFolder, launchApp, ROOT } from '../../e2e/harness.mjs';

const PYTHON_LIB = '/usr/lib/python3.11';
const TYPING = 'typing.py';
const LIB_DOM = 'lib.dom.d.ts';
const LIB_DOM_SOURCE = join(ROOT, 'ui/node_modules/typescript/lib/lib.dom.d.ts');
const SMALL = 'loop-bench-small.py';
const FILTER_FROM = 'p';
const FILTER_TO = 'py';
// The page's own limits and row height (ui/app/views/code.ts, tree.ts, styles.css).
const MAX_SHOWN_LINES = 6000;
const FILTER_LIMIT = 2000;
const ROW_HEIGHT = 19.375;
const TREE_ROW_HEIGHT = 21;
const SKIPPED_DIRS = new Set(['test', 'tests', 'idle_test', '__pycache__', 'site-packages', 'dist-packages']);

// Ours / one painted frame.
const GOALS = { L3: 1.5, L4: 1.25, L5: 2, F1: 1.25 };
// Ours / the DOM doing the same work, kept as they were set against that floor.
const FLOOR_GOALS = { L3: 0.15, L5: 0.15, F1: 0.1 };

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** A copy of the Python standard library without its tests, plus lib.dom.d.ts and a small file. */
function makeProject() {
  const root = mkdtempSync(join(tmpdir(), 'glimra-loop-'));
  cpSync(PYTHON_LIB, root, {
    recursive: true,
    dereference: false,
    filter: (source) => {
      const name = source.slice(source.lastIndexOf('/') + 1);
      if (SKIPPED_DIRS.has(name) || name.startsWith('.')) return false;
      try {
        const st = statSync(source);
        return st.isDirectory() || st.isFile();
      } catch {
        return false;
      }
    },
  });
  cpSync(LIB_DOM_SOURCE, join(root, LIB_DOM));
  writeFileSync(join(root, SMALL), 'x = 1\n');
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

/** Every file's root-relative path, as the tree lists them (hidden and ignored directories skipped). */
function listFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (!entry.name.startsWith('.') && entry.name !== '__pycache__') walk(full);
      } else if (entry.isFile()) {
        out.push(relative(root, full));
      }
    }
  };
  walk(root);
  return out;
}

/** The code view's rows for a file, as plain markup (both files are above the colouring limit). */
function codeRows(text) {
  const lines = text.split(/\r\n|\r|\n/).slice(0, MAX_SHOWN_LINES);
  return lines.map(
    (line, i) =>
      `<div class="cl"><span class="ln">${i + 1}</span><span class="cm"></span><code class="src">${line === '' ? ' ' : escape(line)}</code></div>`,
  );
}

function fileIcon(name) {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return { py: '🐍', ts: '🅃', js: '🅹', json: '{}', md: '📝', html: '◻', css: '▦', sh: '❯' }[ext] ?? '·';
}

/** The filter list's rows for `filter`, as markup. */
function filterRows(paths, filter) {
  return paths
    .filter((p) => p.toLowerCase().includes(filter))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .slice(0, FILTER_LIMIT)
    .map((path) => {
      const cut = path.lastIndexOf('/');
      const name = path.slice(cut + 1);
      const dir = cut < 0 ? '' : path.slice(0, cut);
      const depth = path.split('/').length - 1;
      return (
        `<div class="tree-row file" title="${escape(path).replace(/"/g, '&quot;')}" style="padding-left: ${8 + 14 * (depth + 1)}px">` +
        `<span class="twist"></span><span class="ic">${fileIcon(name)}</span><span class="nm">${escape(name)}</span>` +
        (dir ? `<span class="dir">${escape(dir)}</span>` : '') +
        `</div>`
      );
    });
}

/** All rows of a file in content-visibility blocks of 100 rows. */
function floorMarkups(rows) {
  const block = 100;
  let blocks = '';
  for (let i = 0; i < rows.length; i += block) {
    const n = Math.min(block, rows.length - i);
    blocks += `<div style="content-visibility: auto; contain-intrinsic-size: auto ${n * ROW_HEIGHT}px">${rows.slice(i, i + n).join('')}</div>`;
  }
  return { blocks };
}

// In the page: every timing runs from the event to the second animation frame after it.
const PAGE_HELPERS = `
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (root, check) => new Promise((resolve) => {
  if (check()) return resolve();
  const seen = new MutationObserver(() => { if (check()) { seen.disconnect(); resolve(); } });
  seen.observe(root, { childList: true, subtree: true, characterData: true });
});
const filterBox = () => document.querySelector('.filter');
const typeFilter = (text) => { const f = filterBox(); f.value = text; f.dispatchEvent(new Event('input', { bubbles: true })); };
window.__loopBench = {
  markup: {},
  frames,
  async filter(text) { typeFilter(text); await frames(); },
  async open(path) {
    typeFilter(path);
    await frames();
    const row = [...document.querySelectorAll('#tree .tree-row')].find((r) => r.title === path);
    if (!row) throw new Error('no row for ' + path);
    const center = document.getElementById('center');
    const t0 = performance.now();
    row.click();
    await until(center, () => center.querySelector('.code-header .path')?.textContent === path && center.querySelector('.cl') !== null);
    await frames();
    return performance.now() - t0;
  },
  async click(line, shiftKey) {
    const row = [...document.querySelectorAll('#center .cl')].find((r) => r.querySelector('.ln').textContent === String(line));
    if (!row) throw new Error('no row for line ' + line);
    const t0 = performance.now();
    row.querySelector('.src').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey }));
    await frames();
    const t = performance.now() - t0;
    const head = document.querySelector('#center .ic-head')?.textContent ?? '';
    return { t, head };
  },
  async repaint() {
    const row = document.querySelector('#center .cl');
    const t0 = performance.now();
    row.classList.toggle('sel');
    await frames();
    const t = performance.now() - t0;
    row.classList.toggle('sel');
    await frames();
    return t;
  },
  async cancel() { document.querySelector('#center .ic-cancel')?.click(); await frames(); },
  async keystroke(from, to) {
    typeFilter(from);
    await frames();
    const t0 = performance.now();
    typeFilter(to);
    await frames();
    return performance.now() - t0;
  },
  // The same rows our view builds: the first "shown" of them and a gap sized
  // for the rest (0: all of them), put in with one innerHTML over the pane.
  async floor(where, cls, name, shown, rowHeight) {
    const pane = document.getElementById(where).getBoundingClientRect();
    const el = document.createElement('div');
    el.className = cls;
    Object.assign(el.style, { position: 'fixed', left: pane.left + 'px', top: pane.top + 'px', width: pane.width + 'px',
      height: pane.height + 'px', zIndex: '10', background: 'var(--bg)' });
    document.body.append(el);
    const rows = this.markup[name];
    const markup = typeof rows === 'string' ? rows
      : shown > 0 ? rows.slice(0, shown).join('') + '<div style="height: ' + (rows.length - shown) * rowHeight + 'px"></div>'
      : rows.join('');
    await frames();
    const t0 = performance.now();
    el.innerHTML = markup;
    void el.offsetHeight;
    await frames();
    const t = performance.now() - t0;
    el.remove();
    await frames();
    return t;
  },
  // One painted frame: the code pane's text colour changes, and every visible
  // line is painted again; nothing is laid out or built.
  async frame() {
    const pane = document.querySelector('#center .code');
    if (!pane) throw new Error('no code pane');
    await frames();
    const t0 = performance.now();
    pane.style.setProperty('--fg', 'rgb(236, 226, 200)');
    await frames();
    const t = performance.now() - t0;
    pane.style.removeProperty('--fg');
    await frames();
    return t;
  },
  built(selector) { return document.querySelectorAll(selector).length; },
};
return true;`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Starts an Xvfb of our own when there is no display; returns its stopper. */
async function ensureDisplay() {
  if (process.env.DISPLAY) return () => {};
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((res, rej) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) res(text.trim());
    });
    xvfb.once('exit', (code) => rej(new Error(`Xvfb exited with ${code}`)));
  });
  process.env.DISPLAY = `:${display}`;
  return () => {
    xvfb.kill();
    delete process.env.DISPLAY;
  };
}

async function call(app, body, ...args) {
  const result = await app.run(body, ...args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

/**
 * Runs the benchmark and returns one row per figure:
 * { id, action, ours, floor, ratio, goal, samples } (times in ms, medians but for the
 * samples of each side; goal null for the reference options).
 */
export async function runLoopBench({ rounds = 7, log = () => {} } = {}) {
  process.env.NO_AT_BRIDGE ??= '1';
  process.env.GSETTINGS_BACKEND ??= 'memory';
  const stopDisplay = await ensureDisplay();
  const project = makeProject();
  let app;
  try {
    const paths = listFiles(project.root);
    const typingRows = codeRows(readFileSync(join(project.root, TYPING), 'utf8'));
    const domRows = codeRows(readFileSync(join(project.root, LIB_DOM), 'utf8'));
    const listRows = filterRows(paths, FILTER_TO);
    const typing = floorMarkups(typingRows);
    const dom = floorMarkups(domRows);
    log(`project: ${paths.length} files; ${TYPING} ${typingRows.length} rows, ${LIB_DOM} ${domRows.length} rows shown; "${FILTER_TO}": ${listRows.length} matches`);

    app = await launchApp();
    await app.driver.executeScript(
      "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Open folder…').click()",
    );
    await chooseFolder(project.root);
    for (let i = 0; ; i++) {
      const rows = await app.driver.executeScript("return document.querySelectorAll('#tree .tree-row').length");
      if (rows > 0) break;
      if (i > 300) throw new Error('the project did not open');
      await new Promise((r) => setTimeout(r, 100));
    }
    await call(app, PAGE_HELPERS);
    const markups = {
      typing: typingRows,
      typingBlocks: typing.blocks,
      dom: domRows,
      domBlocks: dom.blocks,
      list: listRows,
    };
    for (const [name, markup] of Object.entries(markups)) {
      await call(app, 'window.__loopBench.markup[args[0]] = args[1]; return true;', name, markup);
    }

    const samples = {};
    const add = (key, value) => (samples[key] ??= []).push(value);
    const lb = (expr, ...args) => call(app, `return ${expr};`, ...args);
    // How many rows the view built for the action just measured: the floor
    // builds as many, before a gap sized for the rest, as the view does.
    const shown = { typing: 0, dom: 0, list: 0 };
    const floor = (where, cls, name, rowHeight) =>
      lb('window.__loopBench.floor(args[0], args[1], args[2], args[3], args[4])', where, cls, name, shown[name], rowHeight);
    for (let round = 0; round <= rounds; round++) {
      const warm = round === 0;
      const keep = (key, value) => {
        if (!warm) add(key, value);
      };
      // The references go first in every other round, so neither side always
      // meets the window just after the other's work.
      const referencesFirst = round % 2 === 1;

      // L3, L4: open typing.py from another file, click and shift-click.
      const typingReferences = async () => {
        keep('frame', await lb('window.__loopBench.frame()'));
        keep('repaint', await lb('window.__loopBench.repaint()'));
        keep('L3 floor', await floor('center', 'code', 'typing', ROW_HEIGHT));
        keep('L3 all', await lb("window.__loopBench.floor('center', 'code', 'typing', 0, 0)"));
        keep('L3 blocks', await lb("window.__loopBench.floor('center', 'code', 'typingBlocks', 0, 0)"));
      };
      if (referencesFirst && shown.typing > 0) {
        await lb('window.__loopBench.open(args[0])', TYPING);
        await typingReferences();
      }
      await lb('window.__loopBench.open(args[0])', SMALL);
      keep('L3', await lb('window.__loopBench.open(args[0])', TYPING));
      shown.typing = await lb("window.__loopBench.built('#center .cl')");
      const click = await lb('window.__loopBench.click(10, false)');
      keep('L4 click', click.t);
      const shift = await lb('window.__loopBench.click(14, true)');
      keep('L4 shift', shift.t);
      if (!/line 10$/.test(click.head) || !/lines 10–14$/.test(shift.head)) {
        throw new Error(`the composer did not follow the clicks: "${click.head}", "${shift.head}"`);
      }
      await lb('window.__loopBench.cancel()');
      if (!referencesFirst) await typingReferences();

      // L5: open lib.dom.d.ts.
      const domReferences = async () => {
        keep('frame', await lb('window.__loopBench.frame()'));
        keep('L5 floor', await floor('center', 'code', 'dom', ROW_HEIGHT));
        keep('L5 all', await lb("window.__loopBench.floor('center', 'code', 'dom', 0, 0)"));
        keep('L5 blocks', await lb("window.__loopBench.floor('center', 'code', 'domBlocks', 0, 0)"));
      };
      if (referencesFirst && shown.dom > 0) {
        await lb('window.__loopBench.open(args[0])', LIB_DOM);
        await domReferences();
      }
      await lb('window.__loopBench.open(args[0])', SMALL);
      keep('L5', await lb('window.__loopBench.open(args[0])', LIB_DOM));
      shown.dom = await lb("window.__loopBench.built('#center .cl')");
      if (!referencesFirst) await domReferences();

      // F1: "p" → "py" in the filter box (lib.dom.d.ts stays open in the code pane).
      const listReferences = async () => {
        keep('F1 floor', await floor('tree', 'tree', 'list', TREE_ROW_HEIGHT));
        keep('F1 all', await lb("window.__loopBench.floor('tree', 'tree', 'list', 0, 0)"));
      };
      if (referencesFirst && shown.list > 0) await listReferences();
      keep('F1', await lb('window.__loopBench.keystroke(args[0], args[1])', FILTER_FROM, FILTER_TO));
      shown.list = await lb("window.__loopBench.built('#tree .tree-row')");
      await lb("window.__loopBench.filter('')");
      if (!referencesFirst) await listReferences();
      log(warm ? 'warm-up done' : `round ${round}/${rounds}`);
    }

    const m = (key) => median(samples[key]);
    // Every action against one painted frame (the goal) and against the same
    // work done by the DOM alone (information, with its earlier goal).
    const row = (id, action, ours, floor, floorLabel, goal, floorGoal) => ({
      id,
      action,
      ours: m(ours),
      frame: m('frame'),
      floor: m(floor),
      ratio: m(ours) / m('frame'),
      floorRatio: m(ours) / m(floor),
      goal,
      floorGoal,
      floorLabel,
      samples: { ours: samples[ours], frame: samples.frame, floor: samples[floor] },
    });
    const windowed = (n, total) => `the same ${n} of ${total} rows and a gap, by innerHTML`;
    return [
      row('L3', `open ${TYPING} (${typingRows.length} lines) → first screen painted`, 'L3', 'L3 floor', windowed(shown.typing, typingRows.length), GOALS.L3, FLOOR_GOALS.L3),
      row('L4', 'click line 10 → composer painted', 'L4 click', 'repaint', "one row's class changed", GOALS.L4, null),
      row('L4', 'shift-click line 14 → composer moved', 'L4 shift', 'repaint', "one row's class changed", GOALS.L4, null),
      row('L5', `open ${LIB_DOM} (${domRows.length} of 39,000+ lines shown) → first screen painted`, 'L5', 'L5 floor', windowed(shown.dom, domRows.length), GOALS.L5, FLOOR_GOALS.L5),
      row('F1', `"${FILTER_FROM}" → "${FILTER_TO}" in the filter box, ${paths.length} files (${listRows.length} matches) → list painted`, 'F1', 'F1 floor', windowed(shown.list, listRows.length), GOALS.F1, FLOOR_GOALS.F1),
      row('ref', "one row's class changed → painted", 'repaint', 'L3 floor', 'L3 floor', null, null),
      row('L3 option', `all ${typingRows.length} rows by innerHTML (the earlier floor)`, 'L3 all', 'L3 floor', 'L3 floor', null, null),
      row('L3 option', `${typingRows.length} rows in content-visibility blocks of 100`, 'L3 blocks', 'L3 floor', 'L3 floor', null, null),
      row('L5 option', `all ${domRows.length} rows by innerHTML (the earlier floor)`, 'L5 all', 'L5 floor', 'L5 floor', null, null),
      row('L5 option', `${domRows.length} rows in content-visibility blocks of 100`, 'L5 blocks', 'L5 floor', 'L5 floor', null, null),
      row('F1 option', `all ${listRows.length} rows by innerHTML (the earlier floor)`, 'F1 all', 'F1 floor', 'F1 floor', null, null),
    ];
  } finally {
    await app?.quit();
    project.remove();
    stopDisplay();
  }
}

export function toMarkdown(rows) {
  const ms = (x) => `${x.toFixed(x < 10 ? 1 : 0)} ms`;
  const goal = (ratio, g) => (g === null ? '' : `≤ ${g}${ratio <= g ? '' : ' (missed)'}`);
  const lines = [
    '| Id | Action | Ours | Frame | Ours / frame | Goal | Floor | Ours / floor | Floor goal |',
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const r of rows) {
    lines.push(
      `| ${r.id} | ${r.action} | ${ms(r.ours)} | ${ms(r.frame)} | ${r.ratio.toFixed(2)} | ${goal(r.ratio, r.goal)} | ` +
        `${ms(r.floor)} (${r.floorLabel}) | ${r.floorRatio.toFixed(2)} | ${goal(r.floorRatio, r.floorGoal)} |`,
    );
  }
  return lines.join('\n');
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const quick = process.argv.includes('--quick');
  const rows = await runLoopBench({ rounds: quick ? 5 : 11, log: (text) => console.error(`loop: ${text}`) });
  console.log(toMarkdown(rows));
}
