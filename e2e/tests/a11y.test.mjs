// Accessibility, checked by axe-core (handed to the page through WebDriver)
// in the real window and in Chromium, in every state a review goes through;
// and a review done with the keyboard alone in the real window, checking
// where the focus is and what the live region says at each step.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { By, Key } from 'selenium-webdriver';
import { launchChromium, servePage } from '../browser.mjs';
import { launchApp, tempProject, until } from '../harness.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** Every axe violation on the page, at any impact, as "rule (impact): targets". */
async function axeViolations(driver) {
  if ((await driver.executeScript('return typeof window.axe')) !== 'object') {
    await driver.executeScript(`${AXE}\nreturn true;`);
  }
  const result = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join(', '))),
      (e) => done(['axe failed: ' + e]));`);
  return result;
}

/** Goes through the states of a review, calling `check(name)` in each. */
async function visitStates(driver, check, { demoLoaded = false } = {}) {
  const keys = (...k) => driver.actions().sendKeys(...k).perform();
  const chord = (mods, key) => {
    let a = driver.actions();
    for (const m of mods) a = a.keyDown(m);
    a = a.sendKeys(key);
    for (const m of [...mods].reverse()) a = a.keyUp(m);
    return a.perform();
  };
  const shown = (css) => until(async () => (await driver.findElements(By.css(css))).length > 0, css);
  if (!demoLoaded) {
    await check('start screen');
    await driver.findElement(By.xpath("//button[normalize-space()='Demo']")).click();
  }
  await shown('.tree-row[title="app.py"]');
  await check('demo loaded');
  await driver.findElement(By.css('.tree-row[title="app.py"]')).click();
  await shown('#center .code .cl');
  await check('a file open');
  await driver.findElement(By.css('#center .code .cl')).click();
  await shown('.ic-body');
  await check('the composer open');
  await driver.findElement(By.css('.ic-cancel')).click();
  await driver.findElement(By.css('#center .code')).click();
  await keys('?');
  await until(() => driver.findElement(By.id('shortcut-sheet')).isDisplayed(), 'the shortcut sheet');
  await check('the shortcut sheet open');
  await keys(Key.ESCAPE);
  await chord([Key.CONTROL], 'f');
  await shown('.find-field');
  await keys('demo');
  await shown('mark.find-hit');
  await check('the find bar');
  await keys(Key.ESCAPE);
  await chord([Key.CONTROL, Key.SHIFT], 'f');
  await shown('#search-query');
  await keys('def');
  await shown('.search-hit');
  await check('search results');
  await driver.findElement(By.id('tab-files')).click();
  await driver.findElement(By.id('tree-filter')).sendKeys('app');
  await shown('.tree-items.matches .tree-row');
  await check('the filter list');
  await chord([Key.CONTROL], 'p');
  await keys('ap');
  await shown('.qo-row mark');
  await check('quick open');
  await keys(Key.ESCAPE);
}

/** Keys, where the focus is, and what the live region said, in the window `driver()` drives. */
function keyboardHelpers(driver) {
  const keys = (...k) => driver().actions().sendKeys(...k).perform();
  const chord = (mod, key) => driver().actions().keyDown(mod).sendKeys(key).keyUp(mod).perform();
  const active = () =>
    driver().executeScript(`const a = document.activeElement;
      return { role: a.getAttribute('role'), title: a.title, label: a.getAttribute('aria-label'), cls: a.className,
               text: a.textContent.trim().slice(0, 40), expanded: a.getAttribute('aria-expanded'), selected: a.getAttribute('aria-selected'),
               level: a.getAttribute('aria-level'), path: a.dataset.path ?? null };`);
  const said = () => driver().executeScript('return window.__said.slice()');
  /** Records every text the live region says from now on. */
  const listen = () =>
    driver().executeScript(`window.__said = [];
      const region = document.getElementById('announce');
      new MutationObserver(() => window.__said.push(region.textContent.trim())).observe(region, { childList: true, characterData: true, subtree: true });`);
  /** Presses Tab until the focus is where `is` says, at most `most` times. */
  const tabTo = async (is, what, most = 30) => {
    for (let i = 0; i < most; i++) {
      await keys(Key.TAB);
      if (is(await active())) return;
    }
    throw new Error(`Tab never reached ${what}`);
  };
  const press = async (key, is, what) => {
    await keys(key);
    await until(async () => is(await active()), async () => `${what}; focus on ${JSON.stringify(await active())}`);
  };
  const heard = (re, what) =>
    until(async () => (await said()).some((t) => re.test(t)), async () => `"${what}" read out; heard ${JSON.stringify(await said())}`);
  return { keys, chord, active, said, tabTo, press, heard, listen };
}

describe('accessibility', () => {
  describe('in the real window', () => {
    let app;
    before(async () => {
      app = await launchApp();
    });
    after(async () => {
      await app?.quit();
    });

    const driver = () => app.driver;
    const { keys, chord, active, said, tabTo, press, heard, listen } = keyboardHelpers(driver);

    it('does a review with the keyboard alone, read out as it goes, with no axe violation in any state', async () => {
      const found = [];
      const check = async (state) => {
        for (const v of await axeViolations(driver())) found.push(`${state}: ${v}`);
      };
      await check('start screen');
      await listen();

      await tabTo((a) => a.text === 'Demo', 'the Demo button');
      await keys(Key.ENTER);
      await tabTo((a) => a.role === 'treeitem', 'the file tree');
      const first = await active();
      await press(Key.END, (a) => a.role === 'treeitem' && a.title !== first.title, 'End');
      await press(Key.HOME, (a) => a.title === first.title, 'Home');
      // The first row is a folder: → opens it, → again goes into it, ← back out, ← closes it.
      assert.equal(first.expanded, 'false');
      await press(Key.ARROW_RIGHT, (a) => a.title === first.title && a.expanded === 'true', '→ opening the folder');
      await press(Key.ARROW_RIGHT, (a) => a.title.startsWith(`${first.title}/`), '→ into the folder');
      await press(Key.ARROW_LEFT, (a) => a.title === first.title, '← back to the folder');
      await press(Key.ARROW_LEFT, (a) => a.title === first.title && a.expanded === 'false', '← closing the folder');
      for (let i = 0; i < 12 && (await active()).title !== 'app.py'; i++) await keys(Key.ARROW_DOWN);
      assert.equal((await active()).title, 'app.py');
      await press(Key.ENTER, (a) => a.title === 'app.py' && a.selected === 'true', 'Enter opening app.py');
      await heard(/^app\.py — \d+ lines$/, 'the file opened');

      await tabTo((a) => a.cls === 'code', 'the code view');
      assert.match((await active()).label, /^app\.py, \d+ lines$/);
      await keys(Key.ARROW_DOWN);
      await heard(/^Line 2 of \d+: /, 'the cursor on line 2');
      await chord(Key.SHIFT, Key.ARROW_DOWN);
      await heard(/^Lines 2–3 selected$/, 'the selection');
      await press(Key.ENTER, (a) => a.cls.includes('ic-body'), 'Enter opening the composer');
      const label = await driver().executeScript(
        "return document.getElementById(document.activeElement.getAttribute('aria-labelledby')).textContent");
      assert.equal(label, 'Comment on lines 2–3');
      await keys('Check the session handling.');
      await chord(Key.CONTROL, Key.ENTER);
      await heard(/^Comment added on app\.py lines 2–3$/, 'the comment added');
      await until(async () => (await active()).cls === 'code', 'the keys back on the code');
      await check('after a comment from the keyboard');

      await visitStates(driver(), check, { demoLoaded: true });
      assert.deepEqual(found, []);
    });
  });

  // Browser mode has no git, so the Changes tab is checked in the real window only.
  describe('the Changes tab in the real window', () => {
    let app;
    let project;
    const git = (...args) =>
      execFileSync('git', ['-C', project.root, '-c', 'user.name=Ada', '-c', 'user.email=ada@example.org', ...args]);
    before(async () => {
      project = tempProject({ 'app.py': 'one\ntwo\n', 'old.py': 'bye\n', 'lib/util.py': 'x = 1\n' });
      git('init', '-q', '-b', 'main');
      git('add', '.');
      git('commit', '-q', '-m', 'first');
      writeFileSync(join(project.root, 'app.py'), 'one\nTWO\n');
      writeFileSync(join(project.root, 'lib/util.py'), 'x = 2\n');
      writeFileSync(join(project.root, 'lib/new.py'), 'y = 1\n');
      rmSync(join(project.root, 'old.py'));
      app = await launchApp({ args: [project.root] });
    });
    after(async () => {
      await app?.quit();
      project?.remove();
    });

    const driver = () => app.driver;
    const { keys, active, tabTo, press, heard, listen } = keyboardHelpers(driver);
    /** "path" for a file's row, "dir/" for a group's ("/" at the top). */
    const at = (a) => (a.role !== 'treeitem' ? `${a.role} ${a.cls}` : (a.path ?? `${a.text.replace(/^[▾▸]/, '').replace('(top level)', '')}/`));
    const go = (key, where) => press(key, (a) => at(a) === where, `${key} to ${where}`);

    it('walks the changed files with the keys of a tree, with no axe violation', async () => {
      await until(async () => driver().findElement(By.id('tab-changes')).isDisplayed(), 'the Changes tab');
      await driver().findElement(By.id('tab-changes')).click();
      await until(async () => (await driver().findElement(By.css('.changes-summary')).getText()).startsWith('4 files'), 'the summary');
      assert.deepEqual(await axeViolations(driver()), []);
      await listen();

      await tabTo((a) => a.role === 'treeitem', 'the Changes list');
      const first = await active();
      assert.equal(at(first), '/');
      assert.equal(first.expanded, 'true');
      await go(Key.ARROW_DOWN, 'app.py');
      await go(Key.ARROW_DOWN, 'old.py');
      await go(Key.ARROW_DOWN, 'lib/');
      await press(Key.ARROW_LEFT, (a) => at(a) === 'lib/' && a.expanded === 'false', '← closing lib');
      await go(Key.END, 'lib/');
      await press(Key.ARROW_RIGHT, (a) => at(a) === 'lib/' && a.expanded === 'true', '→ opening lib');
      await go(Key.ARROW_RIGHT, 'lib/new.py');
      await go(Key.END, 'lib/util.py');
      await go(Key.ARROW_LEFT, 'lib/');
      await go(Key.HOME, '/');
      await go(Key.END, 'lib/util.py');
      await press(Key.ENTER, (a) => at(a) === 'lib/util.py' && a.selected === 'true', 'Enter opening lib/util.py');
      await heard(/^lib\/util\.py — \d+ lines?$/, 'the file opened');
      await keys('v');
      await heard(/^util\.py viewed, 1 of 4 viewed$/, 'the viewed mark');
      assert.equal(at(await active()), 'lib/util.py');
      assert.deepEqual(await axeViolations(driver()), []);
    });
  });

  describe('in Chromium', () => {
    let driver;
    let page;
    before(async () => {
      page = await servePage();
      driver = await launchChromium();
    });
    after(async () => {
      await driver?.quit();
      await page?.close();
    });

    it('has no axe violation in any state of a review', async () => {
      await driver.get(page.url);
      const found = [];
      await visitStates(driver, async (state) => {
        for (const v of await axeViolations(driver)) found.push(`${state}: ${v}`);
      });
      assert.deepEqual(found, []);
    });
  });
});
