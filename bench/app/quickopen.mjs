// Quick open in the real app: keystroke to painted in a project of 8,000
// files (the listing's 8,000 entries hold its directories too, so quick open
// searches fewer: the row says how many), against one painted frame and
// against the DOM floor of the same 50 rows built without any matching, in
// the same window.
//
//   node bench/app/quickopen.mjs          (under a display: xvfb-run -a …)
//
// Keystrokes are timed in the page from the keydown to two animation frames
// later (the frame that paints the change has then been produced); the
// script figures are keydown to the end of the field's input handling, the
// part that is our work rather than the frame's. The frame: the code pane's
// text colour changed, to two frames later. Real keystrokes come through X,
// one at a time; the order of the three rotates every round.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chooseFolder, findWindows, launchApp, tempProject } from '../../e2e/harness.mjs';
import { describe, median } from './stats.mjs';

// The WebDriver client is the e2e suite's.
const { By } = createRequire(new URL('../../e2e/package.json', import.meta.url))('selenium-webdriver');

const FILES = 8000;
const TEXT_FILE = 'frame-text.mjs';
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (process.env.BENCH_QUICK === '1' ? 2 : 6));
const QUERIES = ['linuxsched', 'sysstat', 'gtkwidget', 'xcbproto'];

/** 8,000 paths shaped like a real tree: the first files under /usr/include, or made up. */
function paths() {
  const out = [];
  const walk = (dir, rel) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (out.length >= FILES) return;
      const path = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(join(dir, entry.name), path);
      else if (entry.isFile()) out.push(path);
    }
  };
  try {
    walk('/usr/include', '');
  } catch {
    /* made up below */
  }
  for (let i = 0; out.length < FILES; i++) out.push(`pkg${i % 40}/src/module${i % 300}/file${i}.h`);
  return out;
}

// Installed in the page: times every keydown in the given field to two frames later.
const PROBE = `
  const [id] = args;
  window.__bench = window.__bench || {};
  const samples = (window.__bench[id] = []);
  const work = (window.__bench[id + ':work'] = []);
  let t = 0;
  document.addEventListener('keydown', (e) => {
    if (e.target.id !== id) return;
    t = performance.now();
    const start = t;
    requestAnimationFrame(() => requestAnimationFrame(() => samples.push(performance.now() - start)));
  }, true);
  // Bubbling to the document, after the field's own input handler has run.
  document.addEventListener('input', (e) => {
    if (e.target.id === id) work.push(performance.now() - t);
  });
  return true;`;

// The floor: a field whose every keystroke rebuilds 50 rows of the quick-open
// markup (name and folder spans), with no matching at all.
const FLOOR = `
  const [paths] = args;
  const overlay = document.createElement('div');
  overlay.className = 'overlay';
  overlay.id = 'floor-overlay';
  const box = document.createElement('div');
  box.className = 'qo-box';
  const field = document.createElement('input');
  field.className = 'qo-field';
  field.id = 'floor-field';
  const list = document.createElement('div');
  list.className = 'qo-list';
  box.append(field, list);
  overlay.append(box);
  document.body.append(overlay);
  let shift = 0;
  field.addEventListener('input', () => {
    shift = (shift + 7) % (paths.length - 50);
    const rows = document.createDocumentFragment();
    for (let i = 0; i < 50; i++) {
      const path = paths[shift + i];
      const cut = path.lastIndexOf('/');
      const row = document.createElement('div');
      row.className = i === 0 ? 'qo-row active' : 'qo-row';
      row.title = path;
      const name = document.createElement('span');
      name.className = 'nm';
      name.textContent = path.slice(cut + 1);
      const dir = document.createElement('span');
      dir.className = 'dir';
      dir.textContent = path.slice(0, cut);
      row.append(name, dir);
      rows.append(row);
    }
    list.replaceChildren(rows);
  });
  overlay.hidden = true;
  return true;`;

// One painted frame: the open file's text colour changed, to two frames later.
const FRAME = `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const pane = document.querySelector('#center .code');
  if (!pane) throw new Error('no code pane');
  await frames();
  const t0 = performance.now();
  pane.style.setProperty('--fg', 'rgb(236, 226, 200)');
  await frames();
  const t = performance.now() - t0;
  pane.style.removeProperty('--fg');
  await frames();
  return t;`;

// Opens a file through the filter box, as a click on its row would.
const OPEN_FILE = `
  const [path] = args;
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const filter = document.querySelector('.filter');
  const type = (text) => { filter.value = text; filter.dispatchEvent(new Event('input', { bubbles: true })); };
  type(path);
  await frames();
  const row = [...document.querySelectorAll('#tree .tree-row')].find((r) => r.title === path);
  if (!row) throw new Error('no row for ' + path);
  row.click();
  for (let i = 0; i < 100 && !document.querySelector('#center .cl'); i++) await new Promise((r) => setTimeout(r, 50));
  type('');
  await frames();
  return document.querySelectorAll('#center .cl').length;`;

// What quick open searches: the files among the listing's entries.
const LISTED = `
  const entries = await window.__HOST__.core.invoke('read_tree', { root: args[0], maxEntries: 8000 });
  return { entries: entries.length, files: entries.filter((e) => e.isFile).length };`;

/** Runs a script in the page; throws what it threw. */
async function page(app, body, ...args) {
  const r = await app.run(body, ...args);
  if (!r.ok) throw new Error(`page: ${r.error}`);
  return r.value;
}

export async function run() {
  // The open file the frame repaints: some real text, at the top level (so
  // the listing holds it), in place of the last of the 8,000.
  const list = paths();
  list[list.length - 1] = TEXT_FILE;
  const files = Object.fromEntries(list.map((p) => [p, '']));
  files[TEXT_FILE] = readFileSync(new URL('./loop.mjs', import.meta.url), 'utf8');
  const project = tempProject(files);
  const app = await launchApp();
  try {
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    const tree = await app.run(`for (let i = 0; i < 200; i++) {
        if (/^(Detected|Opened)/.test(document.getElementById('status').textContent)) return true;
        await new Promise((r) => setTimeout(r, 100));
      } return false;`);
    if (!tree.value) throw new Error('the folder did not open');
    const listed = await page(app, LISTED, project.root);
    const shownLines = await page(app, OPEN_FILE, TEXT_FILE);
    if (!(shownLines > 0)) throw new Error(`${TEXT_FILE} did not open`);
    for (const id of ['quick-open', 'floor-field']) await app.run(PROBE, id);
    await app.run(FLOOR, list);

    // Keys go in through X, as a user's do: WebDriver's own key events hold
    // the page's frames back until it has dispatched them, which would time
    // the driver rather than the page.
    const [window] = findWindows('Glimra Code Viewer');
    execFileSync('xdotool', ['windowfocus', '--sync', window]);
    const typeInto = async (id, query) => {
      const focused = await app.driver.executeScript('return document.activeElement && document.activeElement.id');
      if (focused !== id) throw new Error(`expected focus in #${id}, found #${focused}`);
      for (const ch of query) {
        execFileSync('xdotool', ['type', ch]);
        await app.driver.sleep(120);
      }
    };
    const ours = async (query) => {
      execFileSync('xdotool', ['key', 'ctrl+p']);
      await app.driver.sleep(120);
      await typeInto('quick-open', query);
      execFileSync('xdotool', ['key', 'Escape']);
      await app.driver.sleep(120);
    };
    const floor = async (query) => {
      await app.driver.executeScript(
        "const o = document.getElementById('floor-overlay'); o.hidden = false; document.getElementById('floor-field').value = ''; document.getElementById('floor-field').focus();",
      );
      await typeInto('floor-field', query);
      // Out of the field, or the next Ctrl+P would be the field's (shortcuts stay quiet in text fields).
      await app.driver.executeScript("document.getElementById('floor-field').blur(); document.getElementById('floor-overlay').hidden = true;");
    };
    const frame = async (query) => {
      for (let k = 0; k < query.length; k++) {
        frameSamples.push(await page(app, FRAME));
      }
    };
    const frameSamples = [];
    // Warm-up, then drop its samples.
    await ours(QUERIES[0]);
    await floor(QUERIES[0]);
    await frame(QUERIES[0]);
    frameSamples.length = 0;
    await app.driver.executeScript('for (const k in window.__bench) window.__bench[k].length = 0;');
    const sides = [ours, floor, frame];
    for (let i = 0; i < ROUNDS; i++) {
      const q = QUERIES[i % QUERIES.length];
      for (let k = 0; k < sides.length; k++) await sides[(i + k) % sides.length](q);
    }
    await app.driver.sleep(100);
    const samples = await app.driver.executeScript('return window.__bench');
    const a = samples['quick-open'];
    const b = samples['floor-field'];
    return [
      {
        case: `quick open, ${listed.files.toLocaleString("en")} files (of ${list.length.toLocaleString("en")} in the project; the listing's ${listed.entries.toLocaleString("en")} entries hold directories too), keystroke to painted`,
        keystrokes: a.length,
        ours: describe(a),
        frame: describe(frameSamples),
        floor50Rows: describe(b),
        ratio: +(median(a) / median(frameSamples)).toFixed(2),
        floorRatio: +(median(a) / median(b)).toFixed(2),
        oursScript: describe(samples['quick-open:work']),
        floorScript: describe(samples['floor-field:work']),
        samples: {
          ours: a,
          frame: frameSamples,
          floor: b,
          oursScript: samples['quick-open:work'],
          floorScript: samples['floor-field:work'],
        },
      },
    ];
  } finally {
    await app.quit();
    project.remove();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.table((await run()).map(({ samples, ...r }) => r));
}
