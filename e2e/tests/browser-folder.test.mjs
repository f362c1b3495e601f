// The page in Chromium on a real folder on disk (dropped on the page, since
// the picker cannot be driven headless): the desktop's reading rules, the
// names Chromium hides, the line rule and literal search, a later search
// seeing what changed on disk, downloads.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchChromium, servePage } from '../browser.mjs';
import { dropFolder } from '../drop-folder.mjs';
import { pageHelpers, until } from '../harness.mjs';

const HIDDEN =
  'The browser hides some names (reserved ones such as aux.c or con.py, names ending in a dot or a space, names that are not UTF-8); the desktop app lists them.';

function makeProject(dir) {
  const put = (path, data) => {
    mkdirSync(join(dir, path, '..'), { recursive: true });
    writeFileSync(join(dir, path), data);
  };
  put('pyproject.toml', '[project]\nname = "shop"\ndependencies = ["glimra"]\n');
  put('src/old-mac.py', 'first\rsecond\rthird uses a-b here\r');
  put('logo.png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]));
  put('latin1.txt', Buffer.from('caf\xe9\n', 'latin1'));
  put('aux.c', 'int x;\n');
  put('trailing.', 'x\n');
  writeFileSync(Buffer.concat([Buffer.from(join(dir, 'bad')), Buffer.from([0xff]), Buffer.from('.txt')]), 'x\n');
  put('big.log', '');
  truncateSync(join(dir, 'big.log'), 5 * 1024 * 1024);
}

describe('page in Chromium on a folder on disk', () => {
  let driver;
  let page;
  let project;
  let downloads;
  const { status, waitStatus, row } = pageHelpers(() => driver);
  const rowNames = () => driver.executeScript(`return [...document.querySelectorAll('.tree-row .nm')].map((e) => e.textContent)`);

  before(async () => {
    project = mkdtempSync(join(tmpdir(), 'glimra-real-'));
    makeProject(project);
    downloads = mkdtempSync(join(tmpdir(), 'glimra-downloads-'));
    page = await servePage();
    // Chromium's own setting for a second download from one click.
    driver = await launchChromium(downloads, { manyDownloads: false });
    await driver.get(page.url);
  });
  after(async () => {
    await driver?.quit();
    await page?.close();
    for (const dir of [project, downloads]) if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('stays quiet when the picker is closed', async () => {
    await driver.executeScript(
      `window.showDirectoryPicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); }`,
    );
    await driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await driver.sleep(300);
    assert.equal(await status(), 'Open a Glimra project folder to begin.');
  });

  it('says once that the browser hides some names, and lists no blank row', async () => {
    await dropFolder(driver, project);
    await driver.executeScript('window.showDirectoryPicker = async () => window.__droppedFolder;');
    await driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    const shown = await waitStatus(/^Detected /);
    assert.ok(shown.endsWith(` ${HIDDEN}`), shown);
    const names = await rowNames();
    assert.deepEqual(names.filter((n) => n.trim() === ''), []);
    assert.ok(!names.includes('aux.c') && !names.includes('trailing.'), names.join(','));
  });

  it('reads files under the desktop rules and texts', async () => {
    for (const [name, message] of [
      ['big.log', 'Open big.log failed: file too large to view (>4 MB)'],
      ['logo.png', 'Open logo.png failed: not a UTF-8 text file'],
      ['latin1.txt', 'Open latin1.txt failed: not a UTF-8 text file'],
    ]) {
      await row(name).click();
      await waitStatus(new RegExp(`^${message.replace(/[.()>]/g, '\\$&')}$`));
    }
  });

  it('finds a literal with "-" after lone carriage returns, on the line the code view shows', async () => {
    await driver.findElement(By.id('tab-search')).click();
    const field = driver.findElement(By.id('search-query'));
    await field.sendKeys('a-b', Key.ENTER);
    const hit = await until(async () => {
      const hits = await driver.findElements(By.css('.search-hit'));
      return hits.length > 0 && hits[0];
    }, 'a search hit');
    assert.equal(await driver.findElement(By.css('.search-summary')).getText(), '1 result in 1 file');
    await hit.click();
    await until(async () => (await driver.findElements(By.css('.cl.sel'))).length === 1, 'the selected line');
    const selected = await driver.findElement(By.css('.cl.sel')).getText();
    assert.match(selected, /^3\s*third uses a-b here$/);
  });

  it('downloads a plan without listing it, and both bundle files under Chromium\'s own download setting', async () => {
    await driver.findElement(By.id('tab-plans')).click();
    await driver.findElement(By.xpath("//button[normalize-space()='+ New']")).click();
    // "+ New" asks for the name, offering a free one.
    await driver.findElement(By.css('button.question-confirm')).click();
    await driver.findElement(By.css('button.plan-save')).click();
    await waitStatus(/^Downloaded new-plan\.md \(browser mode\)$/);
    await until(() => existsSync(join(downloads, 'new-plan.md')), 'the plan download');
    await driver.findElement(By.id('tab-files')).click();
    assert.ok(!(await rowNames()).includes('plan'));

    await row('pyproject.toml').click();
    await waitStatus(/^pyproject\.toml — /);
    await (await driver.findElements(By.css('.cl .ln')))[0].click();
    await driver.findElement(By.css('.ic-body')).sendKeys('Pin the version.');
    const ground = driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await driver.findElement(By.css('.ic-add')).click();
    await driver.findElement(By.xpath("//button[normalize-space()='Export review']")).click();
    await waitStatus(/^Downloaded review\.md \(browser mode\)\. The browser may ask to allow several downloads/);
    await until(() => existsSync(join(downloads, 'review.md')), 'review.md');
    // Under Chromium's own setting, review.json comes from a click of its own.
    const json = 'glimra_review_review.json';
    await driver.findElement(By.xpath("//button[normalize-space()='Download review.json']")).click();
    await waitStatus(/^Downloaded review\.json \(browser mode\)\.$/);
    await until(() => existsSync(join(downloads, json)) && readFileSync(join(downloads, json), 'utf8').length > 0, json);
    assert.equal(JSON.parse(readFileSync(join(downloads, json), 'utf8')).comments[0].body, 'Pin the version.');
  });

  it('searches again after files change, move and appear, and after a file changes once the search kept it', async () => {
    const search = async (query, summary) => {
      await driver.executeScript(
        `const field = document.getElementById('search-query');
         document.querySelector('.search-summary').textContent = '';
         field.value = arguments[0];
         field.dispatchEvent(new Event('input'));
         field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
        query,
      );
      await until(async () => (await driver.findElement(By.css('.search-summary')).getText()) === summary, summary);
      const paths = await driver.executeScript(
        `return [...document.querySelectorAll('.search-file')].map((h) => [h.querySelector('.dir')?.textContent, h.querySelector('.nm').textContent].filter(Boolean).join('/'))`,
      );
      return paths.sort();
    };
    // The browser reports changes a moment after they happen; nothing else says they arrived.
    const reported = () => driver.sleep(300);
    await driver.findElement(By.id('tab-search')).click();
    writeFileSync(join(project, 'src/old-mac.py'), 'a-b first\r');
    mkdirSync(join(project, 'lib/deep'), { recursive: true });
    writeFileSync(join(project, 'lib/deep/n.txt'), 'x a-b\n');
    renameSync(join(project, 'src'), join(project, 'code'));
    await reported();
    assert.deepEqual(await search('a-b', '2 results in 2 files'), ['code/old-mac.py', 'lib/deep/n.txt']);
    // Past the moment after a folder appears, the search keeps what it read; a change still reaches it.
    await driver.sleep(600);
    assert.deepEqual(await search('a-b', '2 results in 2 files'), ['code/old-mac.py', 'lib/deep/n.txt']);
    writeFileSync(join(project, 'code/old-mac.py'), 'nothing\r');
    rmSync(join(project, 'lib/deep/n.txt'));
    writeFileSync(join(project, 'lib/deep/m.txt'), 'a-b\n');
    await reported();
    assert.deepEqual(await search('a-b', '1 result in 1 file'), ['lib/deep/m.txt']);
  });
});
