// The real window at the smallest, a laptop's and a large size: the top bar
// stays one line with nothing clipped, wrapped or overlapping (the boxes
// are measured), the code pane keeps its width, and below 1200 px the side
// pane is a drawer. Then the keys from text fields: Ctrl chords work there,
// Esc gives the keys back, ↓ goes from the search box into the results.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, tempProject, until, pageHelpers } from '../harness.mjs';

// Measured in the page: every shown control of the top bar and the side
// pane's title, what is cut, wraps or overlaps, and the panes' widths.
const MEASURE = `
  const problems = [];
  const shown = (el) => el.getClientRects().length > 0;
  // Line boxes: rectangles that do not overlap vertically stand on lines of their own.
  const lines = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0).sort((a, b) => a.top - b.top);
    let count = 0;
    let bottom = -Infinity;
    for (const r of rects) {
      if (r.top >= bottom - 2) count += 1;
      bottom = r.top >= bottom - 2 ? r.bottom : Math.max(bottom, r.bottom);
    }
    return count;
  };
  const name = (el) => el.id || el.className || el.tagName;
  const bar = document.querySelector('.topbar').getBoundingClientRect();
  const controls = document.querySelector('.topbar .controls');
  const room = controls.getBoundingClientRect();
  const inControls = [...controls.children].filter((el) => shown(el) && !el.classList.contains('spacer') && el.getBoundingClientRect().width > 0);
  const items = [...document.querySelectorAll('.brand > *'), ...inControls, document.getElementById('side-toggle'), document.getElementById('more-button')].filter(shown);
  const boxes = items.map((el) => [el, el.getBoundingClientRect()]);
  for (const [el, r] of boxes) {
    if (r.left < bar.left - 0.5 || r.right > bar.right + 0.5 || r.top < bar.top - 0.5 || r.bottom > bar.bottom + 0.5) problems.push('outside the bar: ' + name(el));
    if (inControls.includes(el) && r.right > room.right + 0.5) problems.push('clipped: ' + name(el));
    if (lines(el) > 1) problems.push('wraps: ' + name(el));
  }
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, ra] = boxes[i];
      const [b, rb] = boxes[j];
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > 0.5 && h > 0.5) problems.push('overlap: ' + name(a) + ' / ' + name(b));
    }
  const title = document.querySelector('.side-pane .card-title');
  if (title && shown(title)) {
    const words = [...title.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    const filter = title.querySelector('.c-filter');
    if (lines(words) > 1) problems.push('the comments title wraps');
    if (filter && Math.abs(filter.getBoundingClientRect().top - title.getBoundingClientRect().top) > 6) problems.push('the comments filter is on a line of its own');
  }
  return {
    problems,
    barHeight: Math.round(bar.height),
    code: Math.round(document.querySelector('.center-pane').getBoundingClientRect().width),
    side: document.querySelector('.body').dataset.side,
    inMenu: [...document.querySelectorAll('.more-items > *')].map((el) => el.textContent.trim() || el.id || el.className),
  };`;

describe('any window size', () => {
  let app;
  let project;
  const { waitStatus, row, keys, chord } = pageHelpers(() => app.driver);
  const active = () =>
    app.driver.executeScript('const a = document.activeElement; return a ? (a.id || a.className) : null');
  const painted = () =>
    app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const resize = async (width, height) => {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width, height });
    await until(
      async () => (await app.driver.executeScript('return [innerWidth, innerHeight].join()')) === `${width},${height}`,
      `the window at ${width}×${height}`,
    );
    await painted();
  };

  before(async () => {
    project = tempProject({
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n',
    });
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: `${project.root}-data` } });
    await waitStatus(/^Detected /);
    for (const name of ['src', 'routes', 'users.py']) await until(async () => (await row(name).click(), true), name);
    await waitStatus(/users\.py — 6 lines$/);
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  for (const [width, height, side, code] of [
    [900, 560, 'drawer-shut', 640],
    [1280, 800, 'docked', 680],
    [1920, 1080, 'docked', 1320],
  ]) {
    it(`at ${width}×${height} the top bar is one line with nothing cut or overlapping`, async () => {
      await resize(width, height);
      await app.screenshot(`window-${width}x${height}`);
      const seen = await app.driver.executeScript(MEASURE);
      assert.deepEqual(seen.problems, []);
      assert.ok(seen.barHeight < 50, `the bar is ${seen.barHeight} px high`);
      assert.equal(seen.side, side);
      assert.equal(seen.code, code);
      if (width === 1920) assert.deepEqual(seen.inMenu, []);
      if (width === 900) assert.ok(seen.inMenu.includes('Export review'), seen.inMenu.join());
    });
  }

  it('below 1200 px the side pane is a drawer over the code, opened by its button and by Ctrl+\\', async () => {
    await resize(900, 560);
    const toggle = app.driver.findElement(By.id('side-toggle'));
    assert.equal(await toggle.getText(), 'Comments 0');
    await toggle.click();
    const open = await app.driver.executeScript(MEASURE);
    assert.equal(open.side, 'drawer');
    assert.equal(open.code, 640, 'the drawer lies over the code pane');
    assert.equal(await app.driver.executeScript("return getComputedStyle(document.querySelector('.side-pane')).position"), 'absolute');
    await painted();
    await app.screenshot('window-900x560-drawer');
    await app.driver.findElement(By.id('tree-filter')).click();
    await chord([Key.CONTROL], '\\');
    assert.equal((await app.driver.executeScript(MEASURE)).side, 'drawer-shut');
  });

  it('the ⋯ menu holds what does not fit, in order, and works from the keyboard', async () => {
    await app.driver.executeScript("document.getElementById('more-button').focus()");
    await keys(Key.ENTER);
    assert.equal(await app.driver.findElement(By.id('more-menu')).isDisplayed(), true);
    const items = await app.driver.executeScript(
      "return [...document.querySelectorAll('#more-menu button, #more-menu input')].map((e) => e.textContent.trim() || e.id)",
    );
    assert.deepEqual(items.slice(-6), ['Connect MCP', 'Audit', 'Export review', 'System', 'Light', 'Dark']);
    const first = await active();
    await keys(Key.ARROW_DOWN);
    assert.notEqual(await active(), first);
    await keys(Key.ESCAPE);
    assert.equal(await active(), 'more-button');
    assert.equal(await app.driver.findElement(By.id('more-menu')).isDisplayed(), false);
  });

  it('the file pane is as wide as its edge is dragged, and the code pane never below 480 px', async () => {
    await resize(1280, 800);
    const edge = app.driver.findElement(By.css('.tree-splitter'));
    await app.driver.actions().move({ origin: edge }).press().move({ origin: edge, x: 80, y: 0 }).release().perform();
    const tree = () => app.driver.executeScript("return Math.round(document.querySelector('.tree-pane').getBoundingClientRect().width)");
    assert.equal(await tree(), 340);
    await app.driver.actions().move({ origin: edge }).press().move({ origin: edge, x: 900, y: 0 }).release().perform();
    const seen = await app.driver.executeScript(MEASURE);
    assert.equal(seen.code, 480);
    assert.equal(await tree(), 1280 - 480 - 340);
  });

  it('keys from text fields: Ctrl chords work, Esc hands the keys back, ↓ enters the results', async () => {
    const filter = app.driver.findElement(By.id('tree-filter'));
    await filter.click();
    await keys('n', '?');
    assert.equal(await filter.getAttribute('value'), 'n?', 'single keys are typed');
    await keys(Key.BACK_SPACE, Key.BACK_SPACE, Key.ESCAPE);
    assert.equal(await app.driver.executeScript("return document.getElementById('tree').contains(document.activeElement)"), true);
    await keys('?');
    assert.equal(await active(), 'shortcut-sheet');
    await keys(Key.ESCAPE);

    await app.driver.findElement(By.id('tree-filter')).click();
    await chord([Key.CONTROL, Key.SHIFT], 'f');
    const field = await until(async () => (await app.driver.findElements(By.css('.search-field')))[0], 'the search box');
    assert.equal(await app.driver.executeScript("return document.activeElement.classList.contains('search-field')"), true);
    await keys('select', Key.ENTER);
    await until(async () => (await app.driver.findElements(By.css('.search-hit'))).length === 1, 'one result');
    await keys(Key.ARROW_DOWN);
    assert.equal(await active(), 'search-results');
    await field.click();
    await keys(Key.ESCAPE);
    assert.equal(await app.driver.executeScript("return Boolean(document.activeElement.closest('#tree, #center .code'))"), true);

    await field.click();
    await chord([Key.CONTROL], 'f');
    assert.match(await active(), /find-field/);
    await chord([Key.CONTROL], 'p');
    assert.equal(await active(), 'quick-open');
    await keys(Key.ESCAPE);
  });
});
