// A 6,000-line file in the real window: only the rows near the viewport
// exist, yet the user scrolls to the end, clicks a line there, comments on
// it, and jumps back to it from the comment card.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { execFileSync } from 'node:child_process';
import { chooseFolder, findWindow, launchApp, tempProject, until } from '../harness.mjs';

const LINES = 6000;
const BIG = Array.from({ length: LINES }, (_, i) => `value_${i + 1} = compute(${i + 1})  # line ${i + 1}`).join('\n');

describe('a 6,000-line file in the real window', () => {
  let app;
  let project;
  const lineNumber = (n) => app.driver.findElement(By.xpath(`//div[contains(@class,'cl')]/span[@class='ln' and text()='${n}']`));
  const script = (body, ...args) => app.driver.executeScript(body, ...args);
  /** Whether line n's row and what follows it (the composer) lie inside the code block's viewport. */
  const inView = (n) =>
    script(
      `const block = document.querySelector('.code');
       const row = [...block.querySelectorAll('.cl')].find((r) => r.querySelector('.ln').textContent === String(arguments[0]));
       if (!row) return false;
       const b = block.getBoundingClientRect();
       const next = row.nextElementSibling.classList.contains('inline-composer') ? row.nextElementSibling : row;
       return row.getBoundingClientRect().top >= b.top - 1 && next.getBoundingClientRect().bottom <= b.bottom + 1;`,
      n,
    );

  before(async () => {
    app = await launchApp();
    project = tempProject({ 'big.py': BIG, 'small.py': 'x = 1\n' });
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await until(async () => (await app.driver.findElements(By.css('.tree-row'))).length === 2, 'the tree');
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  it('opens with the first screen of rows and the scroll height of all of them', async () => {
    await app.driver.findElement(By.css('.tree-row[title="big.py"]')).click();
    await until(async () => (await app.driver.findElements(By.css('.cl'))).length > 0, 'the rows');
    const { built, height, rowHeight } = await script(
      `const block = document.querySelector('.code');
       const row = block.querySelector('.cl');
       return { built: block.querySelectorAll('.cl').length, height: block.scrollHeight, rowHeight: row.getBoundingClientRect().height };`,
    );
    assert.ok(built < 300, `${built} rows built`);
    // every row's height, plus the block's padding (6px top, 40px bottom)
    assert.ok(Math.abs(height - (LINES * rowHeight + 46)) < 2, `scroll height ${height}, rows of ${rowHeight}px`);
    assert.equal(await app.driver.findElements(By.css('.code-banner')).then((b) => b.length), 0);
  });

  it('scrolls with the mouse wheel, and the rows under the viewport are there', async () => {
    const win = findWindow('Glimra Code Viewer');
    const box = await script(`const r = document.querySelector('.code').getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`);
    execFileSync('xdotool', ['mousemove', '--window', win, String(Math.round(box[0] + box[2] / 2)), String(Math.round(box[1] + box[3] / 2))]);
    execFileSync('xdotool', ['click', '--repeat', '40', '--delay', '10', '5']);
    // The wheel scrolls smoothly, for a while after the last click: wait until
    // it rests, or its animation would undo the next test's jump to the end.
    let last = -1;
    const top = await until(async () => {
      const t = await script(`return document.querySelector('.code').scrollTop;`);
      const resting = t > 500 && t === last;
      last = t;
      return resting && t;
    }, 'the wheel to scroll and rest');
    // Sample the viewport from top to bottom: every point lands on a built row.
    const holes = await script(
      `const block = document.querySelector('.code');
       const r = block.getBoundingClientRect();
       const missing = [];
       for (let y = r.top + 12; y < r.bottom - 12; y += 15) {
         const el = document.elementFromPoint(r.left + 30, y);
         if (!el || !el.closest('.cl')) missing.push(Math.round(y));
       }
       return missing;`,
    );
    assert.deepEqual(holes, [], `scrolled to ${top}`);
  });

  it('scrolls to the end, clicks a line there and comments on it', async () => {
    await script(`const block = document.querySelector('.code'); block.scrollTop = block.scrollHeight;`);
    const target = LINES - 10;
    await until(async () => (await app.driver.findElements(By.xpath(`//span[@class='ln' and text()='${target}']`))).length, `line ${target}`);
    await lineNumber(target).click();
    assert.equal(await app.driver.findElement(By.css('.ic-head')).getText(), `Comment on line ${target}`);
    const follows = await script(
      `const c = document.querySelector('.inline-composer'); return c.previousElementSibling.querySelector('.ln').textContent;`,
    );
    assert.equal(follows, String(target));
    assert.ok(await inView(target), 'the line and its composer are in view');
    assert.equal(await script('return document.activeElement.className'), 'input area ic-body');

    await app.driver.findElement(By.css('.ic-body')).sendKeys('Near the end.');
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await app.driver.findElement(By.css('.ic-add')).click();
    const where = await until(async () => (await app.driver.findElements(By.css('.comment .c-where')))[0], 'a comment card');
    assert.equal(await where.getText(), `L${target}`);
    const marked = await script(
      `return [...document.querySelectorAll('.cl.has-comment .ln')].map((e) => e.textContent);`,
    );
    assert.deepEqual(marked, [String(target)]);
  });

  it('jumps back to the range from the comment card, from another file', async () => {
    await app.driver.findElement(By.css('.tree-row[title="small.py"]')).click();
    await until(async () => (await script(`return document.querySelector('.code-header .path').textContent`)) === 'small.py', 'small.py');
    await app.driver.findElement(By.css('.comment button[title="Open file at line"]')).click();
    const target = LINES - 10;
    await until(() => inView(target), `line ${target} scrolled into view`);
    assert.equal(await app.driver.findElement(By.css('.ic-head')).getText(), `Comment on line ${target}`);
    await app.screenshot('large-file');
  });
});
