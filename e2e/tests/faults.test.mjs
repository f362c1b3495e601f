// Faults in the real app: a disk that is full, and the app killed while it
// saves and exports. (A file-size limit is tried in the host's tests: set on
// the whole app, it also stops WebKit's own messages, which use shared
// memory as large as the file.) A failed write says so with the
// system's text and keeps the old file; a kill leaves old or new content
// only, and no temporary files pile up.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until as untilWithin, pageHelpers } from '../harness.mjs';
import { record } from '../figures.mjs';

const LONG = Boolean(process.env.GLIMRA_LONG);
const OLD_PLAN = '# Plan\n\nThe old plan.\n';

const until = (check, what, ms = 15000) => untilWithin(check, what, ms);

/** The app's own process: the one child of the WebDriver that runs our binary. */
function appPid(app) {
  const out = execFileSync('pgrep', ['-P', String(app.driverPid)], { encoding: 'utf8' });
  const pids = out.split('\n').filter(Boolean);
  assert.equal(pids.length, 1, `driver children: ${pids.join(',')}`);
  return Number(pids[0]);
}

/** A 64 KiB tmpfs, or null where mounting is not allowed. */
function tinyDisk() {
  const dir = mkdtempSync(join(tmpdir(), 'glimra-e2e-tiny-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', dir], { stdio: 'ignore' });
    return { dir, remove: () => { execFileSync('umount', [dir]); rmSync(dir, { recursive: true, force: true }); } };
  } catch {
    rmSync(dir, { recursive: true, force: true });
    return null;
  }
}

describe('write faults in the real window', () => {
  let app;
  let disk;
  let root;
  const { status, waitStatus } = pageHelpers(() => app.driver, 15000);

  // Types nothing: a plan this large is pasted, as a reviewer would.
  async function savePlanText(text) {
    await app.driver.executeScript(
      `const area = document.querySelector('textarea.plan-src');
       area.value = arguments[0];
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
      text,
    );
    await app.driver.findElement(By.css('button.plan-save')).click();
  }

  before(async (t) => {
    disk = tinyDisk();
    if (!disk) return;
    root = join(disk.dir, 'shop');
    mkdirSync(join(root, 'plan'), { recursive: true });
    writeFileSync(join(root, 'plan/p.md'), OLD_PLAN);
    app = await launchApp();
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(root);
    await waitStatus(/^Opened shop/);
    await app.driver.findElement(By.id('tab-plans')).click();
    await app.driver.findElement(By.xpath("//div[contains(@class,'tree-row')][.//span[@class='nm' and text()='p.md']]")).click();
    await waitStatus(/^Editing plan: plan\/p\.md$/);
  });
  after(async () => {
    await app?.quit();
    disk?.remove();
  });

  it('reports a full disk with the system text and keeps the old plan', async (t) => {
    if (!disk) return t.skip('tmpfs cannot be mounted here');
    await savePlanText(`# Plan\n\n${'x'.repeat(200 * 1024)}\n`);
    const shown = await waitStatus(/^Save plan failed: No space left on device \(os error 28\)$/);
    assert.equal(readFileSync(join(root, 'plan/p.md'), 'utf8'), OLD_PLAN);
    assert.deepEqual(readdirSync(join(root, 'plan')), ['p.md']);
    record('faults', 'plan saved onto a full disk', `${shown}; old file intact`);
  });
});

describe('the app killed while saving and exporting', () => {
  const project = tempProject({ 'plan/p.md': 'old plan\n', 'review.md': 'old review\n' });
  const plans = new Set(['old plan\n']);
  const reviews = new Set(['old review\n']);
  const jsons = new Set([undefined]);
  const rounds = LONG ? 20 : 3;
  after(() => project.remove());

  it(`leaves old or new content only, over ${rounds} kills during runs of 200 saves and exports`, async () => {
    let kills = 0;
    for (let round = 0; round < rounds; round++) {
      const app = await launchApp();
      try {
        const pid = appPid(app);
        // 200 writes in the page, alternating plan saves and bundle exports,
        // each with a content that names it; not awaited.
        for (let i = 0; i < 200; i++) {
          const tag = `r${round}-${i}`;
          plans.add(`plan ${tag}\n${'p'.repeat(64 * 1024)}\n`);
          reviews.add(`review ${tag}\n${'r'.repeat(96 * 1024)}\n`);
          jsons.add(`{"review":"${tag}"}\n`);
        }
        await app.driver.executeScript(
          `const [root, round] = arguments;
           const invoke = window.__HOST__.core.invoke;
           (async () => {
             for (let i = 0; i < 200; i++) {
               const tag = 'r' + round + '-' + i;
               if (i % 2 === 0) await invoke('write_file', { root, relPath: 'plan/p.md', contents: 'plan ' + tag + '\\n' + 'p'.repeat(64 * 1024) + '\\n' });
               else await invoke('write_bundle', { root, files: { 'review.md': 'review ' + tag + '\\n' + 'r'.repeat(96 * 1024) + '\\n', '.glimra/review/review.json': '{"review":"' + tag + '"}\\n' } });
             }
           })();`,
          project.root,
          round,
        );
        await new Promise((r) => setTimeout(r, 100 + Math.random() * 600));
        process.kill(pid, 'SIGKILL');
        kills++;
      } finally {
        await app.quit().catch(() => {});
      }
      assert.ok(plans.has(readFileSync(join(project.root, 'plan/p.md'), 'utf8')), `round ${round}: plan/p.md is old or new`);
      assert.ok(reviews.has(readFileSync(join(project.root, 'review.md'), 'utf8')), `round ${round}: review.md is old or new`);
      let json;
      try {
        json = readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8');
      } catch {
        json = undefined;
      }
      assert.ok(jsons.has(json), `round ${round}: review.json is old or new`);
    }

    // The next writes clear what a killed writer left in each folder.
    const app = await launchApp();
    try {
      const r1 = await app.invoke('write_file', { root: project.root, relPath: 'plan/p.md', contents: 'final\n' });
      const r2 = await app.invoke('write_bundle', { root: project.root, files: { 'review.md': 'final\n', '.glimra/review/review.json': '{}\n' } });
      assert.ok(r1.ok && r2.ok, `${r1.error ?? ''} ${r2.error ?? ''}`);
    } finally {
      await app.quit();
    }
    const temps = [project.root, join(project.root, 'plan'), join(project.root, '.glimra/review')].flatMap((d) =>
      readdirSync(d).filter((n) => n.startsWith('.glimra-tmp-')),
    );
    assert.deepEqual(temps, []);
    record('faults', 'app processes killed (SIGKILL) during runs of 200 saves and exports; files old or new every time', kills);
  });
});
