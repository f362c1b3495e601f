// The same page in an ordinary browser: no host bridge, so browser mode.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launchChromium, servePage } from '../browser.mjs';
import { until, pageHelpers } from '../harness.mjs';

const PROJECT = {
  'app.py': 'from glimra import App\napp = App()\n',
  'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
  'src/routes/users.py': 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n',
  'node_modules/x/index.js': 'ignored\n',
  '.glimra/review/old.md': '# old\n',
};

describe('page in Chromium', () => {
  let driver;
  let page;
  let downloads;
  const { status, waitStatus, row } = pageHelpers(() => driver);
  const downloaded = (name) =>
    until(() => existsSync(join(downloads, name)) && readFileSync(join(downloads, name), 'utf8'), `download ${name}`);

  before(async () => {
    downloads = mkdtempSync(join(tmpdir(), 'glimra-downloads-'));
    page = await servePage();
    driver = await launchChromium(downloads);
  });
  after(async () => {
    await driver?.quit();
    await page?.close();
    if (downloads) rmSync(downloads, { recursive: true, force: true });
  });

  it('loads the built page in browser mode with its style sheet', async () => {
    await driver.get(page.url);
    assert.equal(await driver.getTitle(), 'Glimra Code Viewer');
    const state = await driver.executeScript(`return {
      mode: document.documentElement.dataset.host,
      theme: document.documentElement.dataset.theme,
      background: getComputedStyle(document.body).backgroundColor,
      host: typeof window.__HOST__,
    }`);
    assert.deepEqual(state, { mode: 'browser', theme: 'dark', background: 'rgb(15, 17, 21)', host: 'undefined' });
  });

  it('walks a picked folder through its directory handles', async () => {
    // The picker itself cannot be driven headless: it answers a real
    // directory handle of the page's private file system holding the project.
    const r = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (files) => {
         const storage = await navigator.storage.getDirectory();
         await storage.removeEntry('shop', { recursive: true }).catch(() => {});
         const shop = await storage.getDirectoryHandle('shop', { create: true });
         for (const [path, text] of Object.entries(files)) {
           const parts = path.split('/');
           const name = parts.pop();
           let dir = shop;
           for (const p of parts) dir = await dir.getDirectoryHandle(p, { create: true });
           const w = await (await dir.getFileHandle(name, { create: true })).createWritable();
           await w.write(text);
           await w.close();
         }
         window.showDirectoryPicker = async () => shop;
       })(arguments[0]).then(() => done('ok'), (e) => done(String(e)));`,
      PROJECT,
    );
    assert.equal(r, 'ok');
    await driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await waitStatus(/^Detected glimra-python/);
    const names = await driver.executeScript(`return [...document.querySelectorAll('.tree-row .nm')].map((e) => e.textContent)`);
    assert.ok(names.includes('src') && names.includes('.glimra') && names.includes('app.py'), names.join(','));
    assert.ok(!names.includes('node_modules'), names.join(','));
    await row('src').click();
    await row('routes').click();
    await row('users.py').click();
    await waitStatus(/^src\/routes\/users\.py — 6 lines$/);
  });

  it('keeps the live log in the page while handoff is on', async () => {
    await driver.findElement(By.id('live-toggle')).click();
    await (await driver.findElements(By.css('.cl .ln')))[4].click();
    await driver.findElement(By.css('.ic-body')).sendKeys('Unbounded select.');
    const ground = driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await driver.findElement(By.css('.ic-add')).click();
    const log = await until(() => driver.executeScript('return window.__liveLog'), 'the live log');
    assert.equal(log.length, 1);
    assert.deepEqual(
      (({ type, file, body }) => ({ type, file, body }))(JSON.parse(log[0])),
      { type: 'comment', file: 'src/routes/users.py', body: 'Unbounded select.' },
    );
  });

  it('downloads a saved plan and the exported bundle', async () => {
    await driver.findElement(By.id('tab-plans')).click();
    await driver.findElement(By.xpath("//button[normalize-space()='+ New']")).click();
    // "+ New" asks for the name, offering a free one.
    await driver.findElement(By.css('button.question-confirm')).click();
    await driver.findElement(By.css('textarea.plan-src')).sendKeys('Bound the query.');
    await driver.findElement(By.css('button.plan-save')).click();
    const plan = await downloaded('new-plan.md');
    assert.match(plan, /Bound the query\./);

    await driver.findElement(By.xpath("//button[normalize-space()='Export review']")).click();
    const md = await downloaded('review.md');
    await driver.findElement(By.xpath("//button[normalize-space()='Download review.json']")).click();
    assert.match(md, /Unbounded select\./);
    // Chromium does not save a download under a dot-name: it drops the
    // leading dot of ".glimra_review_review.json".
    const jsonName = 'glimra_review_review.json';
    const json = JSON.parse(await downloaded(jsonName));
    assert.equal(json.comments.length, 1);
    assert.deepEqual(readdirSync(downloads).sort(), [jsonName, 'new-plan.md', 'review.md'].sort());
  });
});
