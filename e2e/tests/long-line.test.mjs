// A minified bundle in the real window: a 2 MB JavaScript file on one line
// opens cut at 10,000 characters with its marker (built that far once the
// pane scrolls sideways), takes a comment on its
// line, finds a word past the cut (showing the line whole), and exports the
// whole line. The page is read through small scripts: WebDriver's own text
// and XPath lookups walk the whole 2 MB row and take seconds each.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { chooseFolder, launchApp, pageHelpers, tempProject, until } from '../harness.mjs';

const WORD = 'needle_past_the_cut';

function bundle() {
  const parts = [];
  let size = 0;
  for (let i = 0; size < 2_000_000; i++) {
    const part = `function f${i}(a){return a+${i}}`;
    parts.push(part);
    size += part.length + 1;
  }
  // The word lies far past the cut, a single time.
  parts.splice(Math.floor(parts.length * 0.75), 0, `var ${WORD}=1`);
  return parts.join(';');
}

describe('a 2 MB one-line file in the real window', () => {
  let app;
  let project;
  const line = bundle();
  const { waitStatus } = pageHelpers(() => app.driver);
  const page = (script, ...args) => app.driver.executeScript(script, ...args);

  before(async () => {
    project = tempProject({ 'bundle.min.js': `${line}\n`, 'README.md': '# r\n' });
    app = await launchApp();
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await until(async () => (await app.driver.findElements(By.css('.tree-row[title="bundle.min.js"]'))).length === 1, 'the tree');
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  it('opens cut with its marker and comments on the line', async () => {
    await app.driver.findElement(By.css('.tree-row[title="bundle.min.js"]')).click();
    await waitStatus(/^bundle\.min\.js — 2 lines$/);
    // Outside a repository there are no changes, and no controls for them.
    assert.equal(await page("return getComputedStyle(document.querySelector('#center .change-bar')).display;"), 'none');
    const built = "const src = document.querySelector('#center .cl .src'); return src && { chars: src.textContent.length, marker: src.querySelector('.more-chars')?.textContent, gap: src.querySelector('.cut-gap') !== null };";
    const more = (line.length - 10_000).toLocaleString('en-US');
    const marker = `… ${more} more characters`;
    // Built as far as a few screens reach; scrolled sideways, as far as the cut.
    const head = await until(() => page(built), 'the first row');
    assert.deepEqual(head, { chars: 2_000 + marker.length, marker, gap: true });
    await page("const pane = document.querySelector('#center .code'); pane.scrollLeft = pane.scrollWidth;");
    const cut = await until(() => page(`${built.replace('return src &&', 'return src && !src.querySelector(".cut-gap") &&')}`), 'the row built to the cut');
    assert.deepEqual(cut, { chars: 10_000 + marker.length, marker, gap: false });
    await page("document.querySelector('#center .code').scrollLeft = 0;");

    await page("document.querySelector('#center .cl .ln').click();");
    const body = await until(async () => (await app.driver.findElements(By.css('.ic-body')))[0], 'the composer');
    await body.sendKeys('Minified: review the source instead.');
    await app.driver.findElement(By.css('.ic-add')).click();
    await until(async () => (await app.driver.findElements(By.css('.comment .c-where'))).length === 1, 'a comment card');
  });

  it('finds a word past the cut and shows the line whole', async () => {
    await page(
      "const code = document.querySelector('#center .code'); code.focus(); code.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true, bubbles: true }));",
    );
    const field = await until(async () => (await app.driver.findElements(By.css('.find-field')))[0], 'the find field');
    await page(
      "const f = arguments[0]; f.value = arguments[1]; f.dispatchEvent(new Event('input', { bubbles: true }));",
      field,
      WORD,
    );
    await until(async () => (await app.driver.findElement(By.css('.find-count')).getText()) === '1/1', 'one match');
    const whole = await until(
      () => page("const src = document.querySelector('#center .cl .src'); return src && !src.querySelector('.more-chars') && src.textContent.length;"),
      'the whole line',
    );
    assert.equal(whole, line.length);
  });

  it('exports the whole line in the comment', async () => {
    // Clicked from the page: the whole line shown leaves the button outside WebDriver's idea of the view.
    await page("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export review').click();");
    await waitStatus(/^Wrote review\.md/);
    const json = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    assert.equal(json.comments.length, 1);
    assert.equal(json.comments[0].snippet, line);
  });
});
