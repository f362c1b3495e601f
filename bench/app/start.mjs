// Start-up (S1) and memory (S2) of the app against Debian's MiniBrowser
// showing a static page of the same size from disk. Both browsers are started
// by WebKitWebDriver the same way, one fresh process tree per round.

import { copyFileSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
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
import { goalRow, interleave } from './rows.mjs';

const GROUP = 'app: start-up and memory';
const MB = 'MiniBrowser';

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
    .replace('<div id="app"></div>', '<div id="app"><h1>Glimra Code Viewer</h1><p>A static page.</p></div>');
  writeFileSync(join(dir, 'index.html'), html);
  return pathToFileURL(join(dir, 'index.html')).href;
}

/** Clicks Demo until the click is handled; the time after two more frames. */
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
  return performance.now();
}

async function appStart() {
  const app = await launchApp();
  try {
    return (await untilDemoResponds(app)) - app.startedAt;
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

async function miniBrowserStart(url) {
  const mb = await miniBrowser(url);
  const ms = performance.now() - mb.startedAt;
  await mb.quit();
  return ms;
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

export async function runStartBench({ work, rounds, warmup }) {
  const url = staticPage(join(work, 'static'));
  const rows = [];
  const [s1, s1mb] = await interleave(rounds, warmup, appStart, () => miniBrowserStart(url));
  rows.push(
    goalRow({
      group: GROUP,
      title: 'S1 process start → page interactive (Demo answers a click) / static page painted',
      per: 'per start',
      ours: s1,
      reference: s1mb,
      referenceLabel: MB,
      goal: 1.2,
    }),
  );
  process.stderr.write('  start-up: S1\n');

  const project = fileProject(join(work, 'memory-project'));
  let appNames = [];
  let mbNames = [];
  const [s2, s2mb] = await interleave(
    rounds,
    0,
    async () => {
      const m = await appMemory(project);
      appNames = m.names;
      return m.kib * 1024;
    },
    async () => {
      const m = await miniBrowserMemory(url);
      mbNames = m.names;
      return m.kib * 1024;
    },
  );
  rows.push(
    goalRow({
      group: GROUP,
      title: 'S2 memory (PSS, all processes): demo loaded, a 3,000-line file open / static page',
      per: 'per process tree',
      unit: 'bytes',
      ours: s2,
      reference: s2mb,
      referenceLabel: MB,
      goal: 1.2,
      oursNote: appNames.join(', '),
      refNote: mbNames.join(', '),
    }),
  );
  process.stderr.write('  memory: S2\n');
  return rows;
}
