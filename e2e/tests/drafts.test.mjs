// A review survives a crash: the app opens a project named on its command
// line, autosaves every comment into the user's data folder (not the
// project), and after a SIGKILL and a restart offers to resume it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { APP, launchApp, tempProject, until, pageHelpers } from '../harness.mjs';

const USERS_PY = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';

/** The id the page gives its n-th comment. */
function commentId(n) {
  return `c${n.toString(36)}-${((BigInt(n) * 2654435761n) % 100000n).toString(36)}`;
}

describe('drafts in the real window', () => {
  let project;
  let xdg;
  let draftFile;
  let app;
  let before3; // the three comments as saved before the crash

  const start = async () => {
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Detected glimra-python/);
  };
  const { status, waitStatus, row } = pageHelpers(() => app.driver);
  const strip = () => app.driver.findElements(By.css('#resume .resume-strip'));
  const stripText = async () => ((await strip())[0] ? (await strip())[0].getText() : '');
  const cards = () => app.driver.findElements(By.css('#comment-list .comment'));
  const button = (css) => app.driver.findElement(By.css(css));
  // Two animation frames: what the DOM holds is on the screen.
  const painted = () =>
    app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));');
  const savedDraft = () => (existsSync(draftFile) ? JSON.parse(readFileSync(draftFile, 'utf8')) : null);

  async function addComment(line, body) {
    const lineNumber = async (n) => (await app.driver.findElements(By.css('.cl .ln')))[n - 1];
    await (await lineNumber(line)).click();
    await app.driver.findElement(By.css('.ic-body')).sendKeys(body);
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click(); // no knowledge service here
    await app.driver.findElement(By.css('.ic-add')).click();
  }

  async function openUsers() {
    await row('src').click();
    await row('routes').click();
    await row('users.py').click();
    await waitStatus(/^src\/routes\/users\.py — /);
  }

  before(() => {
    project = tempProject({
      'app.py': 'from glimra import App\napp = App()\n',
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': USERS_PY,
    });
    xdg = mkdtempSync(join(tmpdir(), 'glimra-xdg-'));
    draftFile = join(xdg, 'glimra-code-viewer', 'drafts', `${createHash('sha256').update(project.root).digest('hex')}.json`);
  });
  after(async () => {
    await app?.quit().catch(() => {});
    project?.remove();
    rmSync(xdg, { recursive: true, force: true });
  });

  it('opens the folder named on the command line and autosaves three comments outside the project', async () => {
    await start();
    assert.equal((await strip()).length, 0, 'nothing to resume yet');
    await openUsers();
    await addComment(1, 'Import only what is used.');
    await addComment(3, 'Name the route «users» — with a dash.');
    await addComment(5, 'Select only the needed columns.\nAnd page the result.');
    await until(async () => (await cards()).length === 3, 'three cards');
    const draft = await until(() => savedDraft()?.comments?.length === 3 && savedDraft(), 'the draft with three comments');
    before3 = draft.comments;
    assert.deepEqual(before3.map((c) => c.id), [1, 2, 3].map(commentId));
    assert.deepEqual(Object.keys(before3[0]), [
      'id', 'file', 'language', 'range', 'snippet', 'severity', 'body', 'tags', 'ragContext', 'createdAt',
      'context', 'anchor', 'originalRange',
    ]);
    assert.equal(draft.root, project.root);
    assert.equal(statSync(join(xdg, 'glimra-code-viewer')).mode & 0o777, 0o700);
    assert.equal(statSync(join(xdg, 'glimra-code-viewer', 'drafts')).mode & 0o777, 0o700);
    assert.ok(!existsSync(join(project.root, '.glimra')), 'reviewing writes nothing into the project');
  });

  it('after a SIGKILL and a restart, resumes the comments field by field and continues the ids', async () => {
    await app.crash();
    await start();
    const text = await until(stripText, 'the resume strip');
    assert.match(text, /^Resume review — 3 comments from .+/);
    await painted();
    await app.screenshot('drafts-resume-offer');
    // The offer does not block: the reviewer can browse first.
    await openUsers();
    await button('.resume-resume').click();
    await until(async () => (await cards()).length === 3, 'three restored cards');
    assert.equal((await strip()).length, 0);
    await waitStatus(/^Resumed 3 comments from the draft\.$/);

    await addComment(2, 'A fourth, after the restart.');
    const draft = await until(() => savedDraft()?.comments?.length === 4 && savedDraft(), 'the draft with four comments');
    assert.deepEqual(draft.comments.slice(0, 3), before3);
    assert.equal(draft.comments[3].id, commentId(4));

    await button('.btn.accent').click(); // Export review
    await waitStatus(/^Wrote review\.md/);
    const exported = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    const byId = new Map(exported.comments.map((c) => [c.id, c]));
    // The export adds each comment's state and thread after the fields the draft keeps; the lines
    // around a comment stay in the draft.
    for (const { context, ...c } of before3) {
      const { state, thread, ...fields } = byId.get(c.id);
      assert.deepEqual([{ ...fields, createdAt: null }, state, thread, context.above.length], [c, 'open', [], Math.min(c.range.start - 1, 3)]);
    }
  });

  it('Discard asks once, then empties the list and removes the draft', async () => {
    await app.crash();
    await start();
    await until(stripText, 'the resume strip');
    await button('.resume-discard').click();
    assert.match(await stripText(), /^Discard the draft\? Its 4 comments will be lost\./);
    assert.ok(existsSync(draftFile), 'nothing is deleted before the confirmation');
    await button('.resume-discard-confirm').click();
    await waitStatus(/^Review draft discarded\.$/);
    assert.equal((await strip()).length, 0);
    assert.equal((await cards()).length, 0);
    assert.match(await app.driver.findElement(By.id('comment-list')).getText(), /No comments yet\./);
    assert.ok(!existsSync(draftFile), 'the draft file is gone');
  });

  it('reports a corrupt draft and leaves it on disk; the comments written meanwhile survive a SIGKILL aside', async () => {
    await app.quit();
    app = undefined;
    writeFileSync(draftFile, '{"version":1,"comments":[{"id":');
    const corrupt = readFileSync(draftFile, 'utf8');
    const asideFile = draftFile.replace(/\.json$/, '.aside.json');
    const notLoaded = new RegExp(
      `^Review draft not loaded: the review draft ${draftFile.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} is not valid JSON\\. It is kept until you discard it\\.$`,
    );
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(notLoaded);
    assert.match(await stripText(), /^The saved review draft cannot be read\./);
    await painted();
    await app.screenshot('drafts-corrupt');
    await openUsers();
    await addComment(1, 'Written while the corrupt draft waits.');
    const aside = await until(
      () => existsSync(asideFile) && JSON.parse(readFileSync(asideFile, 'utf8')),
      'the comment saved aside',
    );
    assert.deepEqual(aside.comments.map((c) => c.body), ['Written while the corrupt draft waits.']);
    assert.equal(readFileSync(draftFile, 'utf8'), corrupt, 'not overwritten');

    await app.crash();
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(notLoaded);
    assert.match(await until(stripText, 'the resume strip'), /^Resume review — 1 comment from /);
    await painted();
    await app.screenshot('drafts-aside-offer');
    await button('.resume-resume').click();
    await until(async () => (await cards()).length === 1, 'the comment back');
    assert.match(await stripText(), /^The saved review draft cannot be read\./, 'the corrupt draft still waits');
    assert.equal(readFileSync(draftFile, 'utf8'), corrupt, 'still not overwritten');

    await button('.resume-discard').click();
    await button('.resume-discard-confirm').click();
    await waitStatus(/^Review draft discarded\.$/);
    const draft = await until(() => !existsSync(asideFile) && savedDraft(), 'the review back in the draft');
    assert.deepEqual(draft.comments, aside.comments);
    assert.deepEqual(readdirSync(join(xdg, 'glimra-code-viewer', 'drafts')), [draftFile.split('/').pop()]);
    assert.equal((await cards()).length, 1);
  });

  it('a comment written while the offer waits survives a SIGKILL, after the offered ones', async () => {
    await app.quit();
    app = undefined;
    const offered = { version: 1, root: project.root, savedAt: '2026-12-15T07:30:00.000Z', project: null,
      comments: before3, audit: null, instructions: '', idCounter: 3 };
    writeFileSync(draftFile, JSON.stringify(offered));
    await start();
    assert.match(await until(stripText, 'the resume strip'), /^Resume review — 3 comments from /);
    await openUsers();
    await addComment(2, 'Written before choosing.');
    const draft = await until(() => savedDraft()?.comments?.length === 4 && savedDraft(), 'the draft with four comments');
    assert.deepEqual(draft.comments.slice(0, 3), before3);
    assert.equal(draft.comments[3].body, 'Written before choosing.');
    assert.equal(draft.comments[3].id, commentId(4));
    assert.match(await stripText(), /^Resume review — 3 comments from /, 'the offer stays');
    assert.equal((await cards()).length, 1, 'the page shows only its own comment');

    await app.crash();
    await start();
    assert.match(await until(stripText, 'the resume strip'), /^Resume review — 4 comments from /);
    await button('.resume-resume').click();
    await until(async () => (await cards()).length === 4, 'four restored cards');
    assert.deepEqual(savedDraft().comments, draft.comments);
  });
});

describe('the command line', () => {
  it('--help prints the usage and exits 0, without a display', () => {
    const run = spawnSync(APP, ['--help'], { encoding: 'utf8', env: { ...process.env, DISPLAY: '' } });
    assert.equal(run.status, 0);
    assert.match(run.stdout, /^Usage: glimra-code-viewer \[OPTION\]\.\.\. \[FOLDER\]\n/);
  });

  it('an unknown option prints the usage with an error and exits 2', () => {
    const run = spawnSync(APP, ['--frobnicate'], { encoding: 'utf8', env: { ...process.env, DISPLAY: '' } });
    assert.equal(run.status, 2);
    assert.match(run.stderr, /^glimra-code-viewer: unknown option '--frobnicate'\n\nUsage: /);
    assert.equal(run.stdout, '');
  });
});
