// A review belongs to its folder: comments written in one folder are saved
// in its own draft only, opening another folder starts a review of its own,
// and a plan opened in one folder is never written into the next.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until, pageHelpers } from '../harness.mjs';

const PLAN_A = '# plan of alpha\n';
const PLAN_B = '# plan of beta\n';

describe('folder sessions in the real window', () => {
  let project;
  let alpha;
  let beta;
  let xdg;
  let app;
  const { waitStatus, row } = pageHelpers(() => app.driver);
  const $ = (css) => app.driver.findElement(By.css(css));
  const $$ = (css) => app.driver.findElements(By.css(css));
  const cardBodies = async () => Promise.all((await $$('#comment-list .comment .c-body')).map((c) => c.getText()));
  const draftFile = (root) =>
    join(xdg, 'glimra-code-viewer', 'drafts', `${createHash('sha256').update(root).digest('hex')}.json`);
  const draftBodies = (root) =>
    existsSync(draftFile(root)) ? JSON.parse(readFileSync(draftFile(root), 'utf8')).comments.map((c) => c.body) : null;

  async function addComment(line, body) {
    await (await $$('.cl .ln'))[line - 1].click();
    await $('.ic-body').sendKeys(body);
    const ground = $('.ic-ground');
    if (await ground.isSelected()) await ground.click(); // no knowledge service here
    await $('.ic-add').click();
  }

  /** Closes the window as the host does: the page saves first. */
  async function closeWindow() {
    const saved = await app.run('await window.__glimraBeforeClose(); return true;');
    assert.deepEqual(saved, { ok: true, value: true });
    await app.quit();
    app = undefined;
  }

  before(() => {
    project = tempProject({
      'alpha/a.py': 'alpha one\nalpha two\nalpha three\n',
      'alpha/plan/p.md': PLAN_A,
      'beta/a.py': 'beta one\nbeta two\n',
      'beta/plan/p.md': PLAN_B,
    });
    alpha = join(project.root, 'alpha');
    beta = join(project.root, 'beta');
    xdg = mkdtempSync(join(tmpdir(), 'glimra-xdg-'));
  });
  after(async () => {
    await app?.quit().catch(() => {});
    project?.remove();
    rmSync(xdg, { recursive: true, force: true });
  });

  it('A, comment, plan open; B, comment: each draft holds its own, and B\'s plan is untouched', async () => {
    app = await launchApp({ args: [alpha], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Opened alpha\./);
    await row('a.py').click();
    await waitStatus(/^a\.py — 4 lines$/);
    await addComment(1, 'For alpha.');
    await until(async () => (await cardBodies()).length === 1, 'the card in alpha');

    // A plan open in A, edited and saved, then B opened.
    await $('#tab-plans').click();
    await row('p.md').click();
    await waitStatus(/^Editing plan: plan\/p\.md$/);
    await $('.plan-src').sendKeys(Key.END, 'saved in alpha');
    await $('.plan-save').click();
    await waitStatus(/^Saved plan\/p\.md$/);

    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(beta);
    await waitStatus(/^Opened beta\./);
    assert.deepEqual(await cardBodies(), [], 'B starts a review of its own');
    assert.equal((await $$('.plan-src')).length, 0, 'no plan under edit in B');
    // Ctrl+S anywhere saves nothing now.
    await $('body').sendKeys(Key.chord(Key.CONTROL, 's'));

    await $('#tab-files').click();
    await row('a.py').click();
    await waitStatus(/^a\.py — 3 lines$/);
    assert.equal(await (await $$('.cl .src'))[0].getText(), 'beta one', "B's own text, not A's");
    await addComment(2, 'For beta.');
    await until(async () => (await cardBodies()).join() === 'For beta.', 'only B\'s card');
    await closeWindow();

    assert.deepEqual(draftBodies(alpha), ['For alpha.']);
    assert.deepEqual(draftBodies(beta), ['For beta.']);
    assert.equal(readFileSync(join(beta, 'plan/p.md'), 'utf8'), PLAN_B, "B's plan is B's");
    assert.match(readFileSync(join(alpha, 'plan/p.md'), 'utf8'), /^# plan of alpha\n[^]*saved in alpha/);
    const snippet = JSON.parse(readFileSync(draftFile(beta), 'utf8')).comments[0].snippet;
    assert.equal(snippet, 'beta two');
  });

  it('reopening A offers and resumes only A\'s comments', async () => {
    app = await launchApp({ args: [alpha], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Opened alpha\./);
    const strip = await until(async () => (await $$('#resume .resume-strip'))[0], 'the resume strip');
    assert.match(await strip.getText(), /^Resume review — 1 comment from /);
    await $('.resume-resume').click();
    await until(async () => (await cardBodies()).join() === 'For alpha.', 'A\'s card back');
    await closeWindow();
    assert.deepEqual(draftBodies(alpha), ['For alpha.']);
    assert.deepEqual(draftBodies(beta), ['For beta.']);
  });
});
