// Search across the project through the real bridge, and a review done from
// the keyboard in the real window: open a folder, find a file with quick
// open, find lines with the project search and comment on them, jump
// between comments and files, look at the shortcut sheet, export.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until, pageHelpers } from '../harness.mjs';

const USERS_PY = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';
const USER_PY = 'class User:\n    email = "x"  # no unique constraint\n';

describe('keyboard review and project search', () => {
  let app;
  let project;
  const { status, waitStatus, keys, chord } = pageHelpers(() => app.driver);
  const activeId = () => app.driver.executeScript('return document.activeElement && document.activeElement.id');
  // The screenshot shows the last painted frame: let two frames pass first.
  const painted = () =>
    app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const cursorLine = () => app.driver.executeScript("return document.querySelector('#center .cl.cursor .ln')?.textContent ?? null");

  before(async () => {
    app = await launchApp();
    project = tempProject({
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': USERS_PY,
      'src/models/user.py': USER_PY,
      'node_modules/x/index.js': 'select\n',
      'notes.txt': 'Select é😀 select\n',
    });
    writeFileSync(join(project.root, 'blob.bin'), Buffer.from([0x73, 0x65, 0x6c, 0x65, 0x63, 0x74, 0xff]));
    symlinkSync(join(project.root, 'notes.txt'), join(project.root, 'link.txt'));
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  it('search_text answers matching lines by file in listing order, with UTF-16 columns, through the real bridge', async () => {
    const root = project.root;
    const found = await app.invoke('search_text', { root, query: 'select', caseSensitive: false, regex: false });
    assert.ok(found.ok, found.error);
    assert.deepEqual(found.value, {
      files: [
        { path: 'notes.txt', lines: [1, 1, 6, 'Select é😀 select'] },
        { path: 'src/routes/users.py', lines: [5, 22, 6, '    return db.query("select * from users")'] },
      ],
      capped: false,
    });
    const text = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__HOST__.core.invoke('search_text', { root: arguments[0], query: 'é😀 (s)', regex: true, maxResults: 0 })
         .then((v) => done(JSON.stringify(v)), (e) => done(String(e)));`,
      root,
    );
    assert.equal(text, '{"files":[],"capped":true}');
    const bad = await app.invoke('search_text', { root, query: 'sel(ect', regex: true });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid regular expression: \S/);
    const notDir = await app.invoke('search_text', { root: join(root, 'notes.txt'), query: 'x' });
    assert.deepEqual(notDir, { ok: false, error: `${join(root, 'notes.txt')} is not a directory`, type: 'string' });
  });

  it('opens the folder from the keyboard and finds a file with Ctrl+P', async () => {
    await app.driver.executeScript('document.activeElement && document.activeElement.blur()');
    await keys(Key.TAB);
    assert.equal(await app.driver.executeScript('return document.activeElement.textContent'), 'Open folder…');
    await keys(Key.ENTER);
    await chooseFolder(project.root);
    await waitStatus(/^Detected glimra-python/);

    await chord([Key.CONTROL], 'p');
    assert.equal(await activeId(), 'quick-open');
    await keys('rusers');
    const first = await app.driver.findElement(By.css('.qo-row.active'));
    assert.equal(await first.getAttribute('title'), 'src/routes/users.py');
    assert.equal(await first.findElement(By.css('.nm')).getAttribute('innerHTML'), '<mark>u</mark><mark>s</mark><mark>e</mark><mark>r</mark><mark>s</mark>.py');
    await keys(Key.ENTER);
    await waitStatus(/^src\/routes\/users\.py — 6 lines$/);
    assert.equal(await app.driver.executeScript("return document.querySelector('.tree-row.active .nm').textContent"), 'users.py');
  });

  it('moves the line cursor, selects with Shift and comments from the keyboard', async () => {
    await keys('G');
    assert.equal(await cursorLine(), '6');
    await keys('g', 'j', 'j');
    assert.equal(await cursorLine(), '3');
    await keys('j', 'k');
    await chord([Key.SHIFT], Key.ARROW_DOWN);
    assert.equal(await cursorLine(), '4');
    assert.equal(await app.driver.findElement(By.css('.sel-info')).getText(), 'lines 3–4 selected');
    assert.equal((await app.driver.findElements(By.css('#center .cl.sel'))).length, 2);
    // A selection from the keyboard waits for Enter before the composer opens.
    assert.equal((await app.driver.findElements(By.css('.inline-composer'))).length, 0);
    await painted();
    await app.screenshot('keyboard-cursor');
    await keys(Key.ENTER);
    const box = await until(async () => (await app.driver.findElements(By.css('.ic-body')))[0], 'the composer');
    await until(async () => (await app.driver.executeScript('return document.activeElement.className')).includes('ic-body'), 'composer focus');
    assert.equal(await app.driver.findElement(By.css('.ic-head')).getText(), 'Comment on lines 3–4');
    await box.sendKeys('Route and handler names differ.');
    await keys(Key.TAB, Key.SPACE);
    await chord([Key.SHIFT], Key.TAB);
    await chord([Key.CONTROL], Key.ENTER);
    await until(async () => (await app.driver.findElements(By.css('.comment'))).length === 1, 'one comment');
    assert.equal(await cursorLine(), '4');

    // A cursor move, from the key event to two frames later, in the page.
    const figures = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const times = [];
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      (async () => {
        document.activeElement && document.activeElement.blur();
        for (let i = 0; i < 40; i++) {
          const t0 = performance.now();
          document.dispatchEvent(new KeyboardEvent('keydown', { key: i % 2 ? 'k' : 'j', bubbles: true, cancelable: true }));
          await frame();
          await frame();
          times.push(performance.now() - t0);
        }
        // The floor: a key nothing handles, the same two frames.
        const floor = [];
        for (let i = 0; i < 40; i++) {
          const t0 = performance.now();
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F13', bubbles: true, cancelable: true }));
          await frame();
          await frame();
          floor.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        floor.sort((a, b) => a - b);
        done({ median: times[20], max: times[39], floor: floor[20] });
      })();`);
    console.log(
      `cursor move, key to two frames: median ${figures.median.toFixed(1)} ms, max ${figures.max.toFixed(1)} ms; ` +
        `a key nothing handles: median ${figures.floor.toFixed(1)} ms`,
    );
  });

  it('finds a word in the file with Ctrl+F and goes through the matches with Enter', async () => {
    await chord([Key.CONTROL], 'f');
    assert.equal(await app.driver.executeScript('return document.activeElement.className'), 'input find-field');
    await keys('USERS');
    const count = () => app.driver.findElement(By.css('.find-count')).getText();
    // From the cursor's line (4) on; case does not matter until the toggle is on.
    await until(async () => (await count()) === '2/3', 'the count');
    assert.equal((await app.driver.findElements(By.css('#center mark.find-hit'))).length, 3);
    await keys(Key.ENTER);
    assert.deepEqual([await count(), await cursorLine()], ['3/3', '5']);
    await keys(Key.ENTER);
    assert.deepEqual([await count(), await cursorLine()], ['1/3', '3']);
    await painted();
    await app.screenshot('keyboard-find');
    await chord([Key.SHIFT], Key.ENTER);
    assert.deepEqual([await count(), await cursorLine()], ['3/3', '5']);
    assert.equal(await app.driver.findElement(By.css('#center mark.find-hit.current')).getText(), 'users');
    await keys(Key.ESCAPE);
    assert.equal((await app.driver.findElements(By.css('.find-bar'))).length, 0);
    assert.equal((await app.driver.findElements(By.css('#center mark'))).length, 0);
    await keys('k');
    assert.equal(await cursorLine(), '4');
  });

  it('finds lines with Ctrl+Shift+F and comments on them from the keyboard', async () => {
    const commentOn = async (query, body) => {
      await chord([Key.CONTROL, Key.SHIFT], 'f');
      assert.equal(await activeId(), 'search-query');
      await keys(query, Key.ENTER);
      await until(async () => (await app.driver.findElements(By.css('.search-hit'))).length > 0, 'search results');
      await keys(Key.ARROW_DOWN, Key.ENTER);
      const box = await until(async () => (await app.driver.findElements(By.css('.ic-body')))[0], 'the composer');
      await until(async () => (await app.driver.executeScript('return document.activeElement.className')).includes('ic-body'), 'composer focus');
      await box.sendKeys(body);
      // No knowledge service here: untick grounding, back to the text, add.
      await keys(Key.TAB, Key.SPACE);
      await chord([Key.SHIFT], Key.TAB);
      await chord([Key.CONTROL], Key.ENTER);
    };
    await commentOn('unique', 'Add a unique index.');
    await until(async () => (await app.driver.findElements(By.css('.comment'))).length === 2, 'two comments');
    assert.equal(await cursorLine(), '2');
    await commentOn('db.query', 'Name the columns.');
    await until(async () => (await app.driver.findElements(By.css('.comment'))).length === 3, 'three comments');
    // A result opens its file with the cursor on its line.
    assert.equal(await cursorLine(), '5');
    const summary = await app.driver.findElement(By.css('.search-summary')).getText();
    assert.equal(summary, '1 result in 1 file');
    await app.screenshot('keyboard-search');
  });

  it('jumps between comments with n / p and between files with ] / [', async () => {
    await app.driver.executeScript('document.activeElement && document.activeElement.blur()');
    await keys('n');
    await waitStatus(/^Comment 1\/3 · src\/models\/user\.py · line 2$/);
    assert.equal(await activeId(), '');
    await keys('n');
    await waitStatus(/^Comment 2\/3 · src\/routes\/users\.py · lines 3–4$/);
    assert.equal(await cursorLine(), '3');
    await keys('n');
    await waitStatus(/^Comment 3\/3 · src\/routes\/users\.py · line 5$/);
    assert.match(await app.driver.findElement(By.css('.sel-info')).getText(), /lines? 5/);
    assert.equal(await cursorLine(), '5');
    await keys('p', 'p');
    await waitStatus(/^Comment 1\/3 · src\/models\/user\.py/);
    await keys(']');
    await waitStatus(/^src\/routes\/users\.py — /);
    await keys('[');
    await waitStatus(/^src\/models\/user\.py — /);
  });

  it('shows every shortcut on ? and closes the sheet on Esc', async () => {
    await keys('?');
    const sheet = await app.driver.findElement(By.id('shortcut-sheet'));
    await until(() => sheet.isDisplayed(), 'the sheet');
    const text = await sheet.getText();
    for (const expected of ['Ctrl+P', 'Ctrl+Shift+F', 'Find in the file', 'Extend the selection down', 'Next comment, in export order']) {
      assert.ok(text.includes(expected), expected);
    }
    await app.screenshot('keyboard-sheet');
    await keys(Key.ESCAPE);
    await until(async () => !(await sheet.isDisplayed()), 'the sheet to close');
  });

  it('exports the review from the keyboard', async () => {
    await app.driver.executeScript('document.activeElement && document.activeElement.blur()');
    for (let i = 0; i < 80; i++) {
      await keys(Key.TAB);
      if ((await app.driver.executeScript('return document.activeElement.textContent')) === 'Export review') break;
    }
    await keys(Key.ENTER);
    await waitStatus(/^Wrote review\.md \(root\)/);
    const bundle = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    assert.deepEqual(
      bundle.comments.map((c) => [c.file, c.range.start, c.body]),
      [
        ['src/models/user.py', 2, 'Add a unique index.'],
        ['src/routes/users.py', 3, 'Route and handler names differ.'],
        ['src/routes/users.py', 5, 'Name the columns.'],
      ],
    );
    assert.ok(existsSync(join(project.root, 'review.md')));
  });
});
