// Reviewing what changed, in the real window: a repository with edits, the
// Changes tab, the gutter, the old lines, a viewed mark, a comment and the
// export; then a commit made outside while the app runs, and the list
// following it when the window regains focus.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launchApp, pageHelpers, tempProject, until } from '../harness.mjs';

const git = (root, ...args) =>
  execFileSync('git', ['-C', root, '-c', 'user.name=Ada', '-c', 'user.email=ada@example.org', ...args], { encoding: 'utf8' });

describe('the changes since a base in the real window', () => {
  let app;
  let project;
  let xdg;
  const { waitStatus } = pageHelpers(() => app.driver);
  const $ = (css) => app.driver.findElement(By.css(css));
  const $$ = (css) => app.driver.findElements(By.css(css));
  const texts = (css) =>
    app.driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', css);

  before(async () => {
    project = tempProject({
      'app.py': 'one\ntwo\nthree\nfour\n',
      'lib/util.py': 'def f():\n    return 1\n',
      'old.py': 'bye\n',
    });
    git(project.root, 'init', '-q', '-b', 'main');
    git(project.root, 'add', '.');
    git(project.root, 'commit', '-q', '-m', 'first');
    writeFileSync(join(project.root, 'app.py'), 'one\nTWO\nthree\nfour\n');
    rmSync(join(project.root, 'old.py'));
    writeFileSync(join(project.root, 'lib/new.py'), 'x = 1\n');
    xdg = mkdtempSync(join(tmpdir(), 'glimra-e2e-xdg-'));
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
  });
  after(async () => {
    await app?.quit();
    project?.remove();
    if (xdg) rmSync(xdg, { recursive: true, force: true });
  });

  it('shows the Changes tab with the changed files by folder', async () => {
    const tab = await until(async () => ((await $('#tab-changes').isDisplayed()) ? $('#tab-changes') : null), 'the Changes tab');
    await tab.click();
    await until(async () => (await $('.changes-summary').getText()).startsWith('3 files'), 'the summary');
    assert.equal(await $('.changes-summary').getText(), '3 files changed, +2 −2 since HEAD');
    assert.deepEqual(await texts('.changes-file .nm'), ['app.py', 'old.py', 'new.py']);
    assert.deepEqual(await texts('.changes-file .st'), ['M', 'D', 'U']);
  });

  it('opens a modified file with gutter marks, toggles the old lines, marks it viewed and comments', async () => {
    await $('.changes-file[data-path="app.py"]').click();
    await waitStatus(/^app\.py — /);
    const classes = async () => Promise.all((await $$('.cl')).map((e) => e.getAttribute('class')));
    assert.match((await classes())[1], /chg-mod/);

    await app.driver.findElement(By.css('.old-toggle')).click();
    await until(async () => (await $$('.cl.old-line')).length === 1, 'the old line');
    assert.deepEqual((await texts('.cl .src')).slice(0, 3), ['one', 'two', 'TWO']);
    await app.screenshot('changes-old-lines');

    await app.driver.executeScript("document.activeElement?.blur?.(); document.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', bubbles: true }))");
    await until(async () => (await $('.changes-viewed').getText()) === '1 of 3 viewed', 'the viewed count');

    const newLine = (await $$('.cl:not(.old-line) .ln'))[1];
    await newLine.click();
    await $('.ic-body').sendKeys('Why upper case?');
    await $('.ic-add').click();
    await until(async () => (await $$('.cl.has-comment')).length === 1, 'the comment mark');
  });

  it('opens a deleted file read-only under its banner', async () => {
    await $('.changes-file[data-path="old.py"]').click();
    await until(async () => (await $$('.deleted-banner')).length === 1, 'the banner');
    assert.equal(await $('.deleted-banner').getText(), 'Deleted since HEAD');
    assert.deepEqual((await texts('.cl .src')).slice(0, 1), ['bye']);
  });

  it('exports the base, the viewed state and the comment on changed lines', async () => {
    await app.driver.findElement(By.xpath("//button[normalize-space()='Export review']")).click();
    await waitStatus(/^Wrote review\.md/);
    const json = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    assert.equal(json.changes.base, 'HEAD');
    assert.deepEqual(json.changes.files, [
      { path: 'app.py', status: 'modified', viewed: true },
      { path: 'lib/new.py', status: 'untracked', viewed: false },
      { path: 'old.py', status: 'deleted', viewed: false },
    ]);
    assert.equal(json.comments[0].changed, true);
    assert.match(readFileSync(join(project.root, 'review.md'), 'utf8'), /## Changes since HEAD \([0-9a-f]{7}\)\n\n- \[x\] `app\.py` — modified\n/);
  });

  it('follows a commit made outside once the window regains focus', async () => {
    git(project.root, 'add', 'app.py', 'lib/new.py', 'old.py');
    git(project.root, 'commit', '-q', '-m', 'second');
    await app.driver.executeScript("window.dispatchEvent(new Event('focus'))");
    // What is left: the bundle just written, untracked.
    await until(async () => !(await texts('.changes-file .nm')).includes('app.py'), 'the list to follow the commit');
    assert.deepEqual(await texts('.changes-file .nm'), ['review.md', 'review.json']);
  });

  it('follows an edit under the folder without focus, from the folder watch', async () => {
    writeFileSync(join(project.root, 'lib/util.py'), 'def f():\n    return 2\n');
    await until(async () => (await texts('.changes-file .nm')).includes('util.py'), 'the edited file to be listed');
  });
});
