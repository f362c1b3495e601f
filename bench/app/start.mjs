// Start-up (S1) and memory (S2) of the app against Debian's MiniBrowser
// showing a static page of the same size from disk. Both browsers are started
// by WebKitWebDriver the same way, one fresh process tree per round, and both
// are measured at the same point: start-up ends when the page's load event
// has ended, read from the page's navigation timing on the system clock (so
// no WebDriver round trip is timed); memory is read in the same idle state,
// the page loaded and nothing done since.

import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { performance } from 'node:perf_hooks';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import {
  By,
  DEMO_STATUS_START,
  MINIBROWSER,
  ROOT,
  TWO_FRAMES,
  chooseFolder,
  launch,
  launchApp,
  pss,
  sleep,
} from './session.mjs';
import { goalRow, interleave, referencesRow } from './rows.mjs';

const GROUP = 'app: start-up and memory';
const MB = 'MiniBrowser';

// Started without WebDriver, MiniBrowser tells the bench when its load event
// ended (system clock) by loading an image from the bench's server; the copy
// of the page it is started on names the server's port (MiniBrowser takes its
// argument for a path, so a query string would not reach the page).
const REPORT_PORT = '__REPORT_PORT__';
const REPORT_LOAD = `<script>
addEventListener('load', () => setTimeout(() => {
  const port = '${REPORT_PORT}';
  const nav = performance.getEntriesByType('navigation')[0];
  if (/^\\d+$/.test(port)) new Image().src = 'http://127.0.0.1:' + port + '/loaded?at=' + (performance.timeOrigin + nav.loadEventEnd);
}));
</script>`;

/**
 * The app's built page (build/ui) as a static page: the same document and
 * style sheet, and a classic script of the same size that does nothing
 * (a comment), so the reference loads as many bytes from disk.
 */
export function staticPage(dir) {
  const ui = join(ROOT, 'build', 'ui');
  const assets = readdirSync(join(ui, 'assets'));
  const script = assets.find((a) => a.endsWith('.js'));
  const style = assets.find((a) => a.endsWith('.css'));
  if (!script || !style) throw new Error('build/ui holds no built page: build the app first');
  mkdirSync(join(dir, 'assets'), { recursive: true });
  copyFileSync(join(ui, 'assets', style), join(dir, 'assets', style));
  const size = statSync(join(ui, 'assets', script)).size;
  writeFileSync(join(dir, 'assets', script), `/*${'x'.repeat(Math.max(0, size - 4))}*/`);
  const html = readFileSync(join(ui, 'index.html'), 'utf8')
    .replace(' type="module" crossorigin', '')
    .replace('<div id="app"></div>', `<div id="app"><h1>Glimra Code Viewer</h1><p>A static page.</p></div>${REPORT_LOAD}`);
  writeFileSync(join(dir, 'index.html'), html);
  return pathToFileURL(join(dir, 'index.html')).href;
}

/** Clicks Demo until the click is handled (not timed: it shows the page answers). */
async function untilDemoResponds(app) {
  for (;;) {
    try {
      const demo = await app.driver.findElement(By.css('button[title="Load a demo project"]'));
      await demo.click();
      const status = await app.driver.findElement(By.id('status')).getText();
      if (status.startsWith(DEMO_STATUS_START)) break;
    } catch {
      /* the page is not there yet */
    }
    await sleep(10);
  }
  await app.run(TWO_FRAMES);
}

// In the page: when its load event ended, in ms since the epoch.
const LOADED_AT = `
  for (;;) {
    const nav = performance.getEntriesByType('navigation')[0];
    if (location.protocol !== 'about:' && nav && nav.loadEventEnd > 0) return performance.timeOrigin + nav.loadEventEnd;
    await new Promise((r) => setTimeout(r, 10));
  }`;

/** The page's load event end, from the browser's process start (the session request). */
async function loadedAfter(browser) {
  for (let tries = 0; ; tries++) {
    try {
      return (await browser.run(LOADED_AT)) - browser.startedAtEpoch;
    } catch (e) {
      // A script sent before the page's own navigation dies with the old document.
      if (tries > 200) throw e;
      await sleep(10);
    }
  }
}

async function appStart() {
  const app = await launchApp();
  try {
    const ms = await loadedAfter(app);
    await untilDemoResponds(app);
    return ms;
  } finally {
    await app.quit();
  }
}

async function miniBrowser(url) {
  return launch({ binary: MINIBROWSER, args: ['--automation'], browserName: 'MiniBrowser' }).then(async (mb) => {
    await mb.driver.get(url);
    await mb.run(TWO_FRAMES);
    return mb;
  });
}

/** How many processes are left in process group `pgid`. */
function inGroup(pgid) {
  let n = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') n++;
    } catch {
      /* gone meanwhile */
    }
  }
  return n;
}

/**
 * MiniBrowser started on the page directly, as the app starts on its own
 * page (under WebDriver it could only be told the page after its session is
 * up, and would pay for a second web process). The app, started by
 * WebKitWebDriver, carries the driver's session set-up on top: this side is
 * not flattered.
 */
async function miniBrowserStart(reporter) {
  const loaded = reporter.next();
  const startedAtEpoch = performance.timeOrigin + performance.now();
  const browser = spawn(MINIBROWSER, [reporter.url], { stdio: 'ignore', detached: true });
  let timer;
  try {
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('MiniBrowser did not report its load event')), 30_000);
    });
    return (await Promise.race([loaded, timeout])) - startedAtEpoch;
  } finally {
    clearTimeout(timer);
    // Its whole process group: the web and network processes go with it.
    try {
      process.kill(-browser.pid, 'SIGTERM');
    } catch {
      /* already gone */
    }
    for (let i = 0; i < 500 && inGroup(browser.pid) > 0; i++) await sleep(20);
  }
}

/** A server for the static page's load reports, and a copy of the page that reports to it. */
async function loadReporter(url) {
  let report = () => {};
  const server = createServer((req, res) => {
    const at = Number(new URL(req.url, 'http://127.0.0.1').searchParams.get('at'));
    res.writeHead(204).end();
    if (at > 0) report(at);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const page = fileURLToPath(url);
  const copy = join(dirname(page), 'reporting.html');
  writeFileSync(copy, readFileSync(page, 'utf8').replace(REPORT_PORT, String(server.address().port)));
  return {
    url: pathToFileURL(copy).href,
    next: () => new Promise((resolve) => (report = resolve)),
    close: () => server.close(),
  };
}

// Memory is read once the processes have settled after the last action.
const SETTLE_MS = 1500;

/** A folder holding one real 3,000-line file (the first 3,000 lines of a standard-library module). */
function fileProject(dir) {
  mkdirSync(dir, { recursive: true });
  const source = '/usr/lib/python3.11/inspect.py';
  const lines = readFileSync(source, 'utf8').split('\n').slice(0, 3000);
  writeFileSync(join(dir, 'inspect.py'), lines.join('\n'));
  return { dir, name: 'inspect.py' };
}

/** The app idle after start-up: the page loaded, nothing done. */
async function appIdleMemory() {
  const app = await launchApp();
  try {
    await loadedAfter(app);
    await app.run(TWO_FRAMES);
    await sleep(SETTLE_MS);
    return pss(app.pids());
  } finally {
    await app.quit();
  }
}

/** The app at work: the demo loaded, then a folder with a 3,000-line file, the file open. */
async function appMemory(project) {
  const app = await launchApp();
  try {
    await untilDemoResponds(app);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.dir);
    const row = await app.driver.wait(async () => {
      const rows = await app.driver.findElements(By.xpath(`//*[contains(@class,'tree-row')][contains(., '${project.name}')]`));
      return rows[0] ?? false;
    }, 20_000);
    await row.click();
    await app.driver.wait(async () => (await app.driver.findElement(By.id('status')).getText()).includes('3000 lines'), 20_000);
    await app.run(TWO_FRAMES);
    await sleep(SETTLE_MS);
    return pss(app.pids());
  } finally {
    await app.quit();
  }
}

async function miniBrowserMemory(url) {
  const mb = await miniBrowser(url);
  try {
    await sleep(SETTLE_MS);
    return pss(mb.pids());
  } finally {
    await mb.quit();
  }
}

const mib = (kib) => `${Math.round(kib / 1024)} MiB`;

export async function runStartBench({ work, rounds, warmup }) {
  const url = staticPage(join(work, 'static'));
  const rows = [];
  const reporter = await loadReporter(url);
  const [s1, s1mb] = await interleave(rounds, warmup, appStart, () => miniBrowserStart(reporter)).finally(reporter.close);
  rows.push(
    goalRow({
      group: GROUP,
      title: "S1 process start → the page's load event ended (its navigation timing, system clock); the app's page, the static page",
      per: 'per start',
      ours: s1,
      reference: s1mb,
      referenceLabel: MB,
      goal: 1.2,
    }),
  );
  process.stderr.write('  start-up: S1\n');

  // Memory: the same idle state on both sides (the goal), then the app at
  // work against the same idle MiniBrowser (information: unequal states).
  const measure = async (what, into) => {
    const m = await what();
    into.names = m.names;
    into.uss.push(m.ussKib);
    return m.kib * 1024;
  };
  const idle = { names: [], uss: [] };
  const mbIdle = { names: [], uss: [] };
  const [s2, s2mb] = await interleave(
    rounds,
    0,
    () => measure(appIdleMemory, idle),
    () => measure(() => miniBrowserMemory(url), mbIdle),
  );
  const medianKib = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  rows.push(
    goalRow({
      group: GROUP,
      title: 'S2 memory (PSS, all processes), idle with the page loaded: the app, the static page',
      per: 'per process tree',
      unit: 'bytes',
      ours: s2,
      reference: s2mb,
      referenceLabel: MB,
      goal: 1.2,
      oursNote: `USS ${mib(medianKib(idle.uss))}; ${idle.names.join(', ')}`,
      refNote: `USS ${mib(medianKib(mbIdle.uss))}; ${mbIdle.names.join(', ')}`,
    }),
  );
  process.stderr.write('  memory: S2 idle\n');

  const project = fileProject(join(work, 'memory-project'));
  const busy = { names: [], uss: [] };
  const mbBusy = { names: [], uss: [] };
  const [s2busy, s2busyMb] = await interleave(
    rounds,
    0,
    () => measure(() => appMemory(project), busy),
    () => measure(() => miniBrowserMemory(url), mbBusy),
  );
  rows.push(
    referencesRow({
      group: GROUP,
      title: 'S2 memory (PSS, all processes), the app with the demo loaded and a 3,000-line file open, against the idle static page (unequal states: information)',
      per: 'per process tree',
      unit: 'bytes',
      ours: s2busy,
      oursNote: `USS ${mib(medianKib(busy.uss))}; ${busy.names.join(', ')}`,
      references: [{ label: MB, samples: s2busyMb, goal: null, note: `USS ${mib(medianKib(mbBusy.uss))}` }],
    }),
  );
  process.stderr.write('  memory: S2 at work\n');
  return rows;
}
