// Comments follow their file while another program edits it: lines inserted
// above move the comment's mark, a change to its lines turns the card
// outdated, both without a click; the export, the agent's verbs and the
// reply line they write fit the JSON Schemas in docs/schemas/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Ajv2020 from 'ajv/dist/2020.js';
import { By } from 'selenium-webdriver';
import { APP, ROOT, launchApp, pageHelpers, tempProject, until } from '../harness.mjs';

const USERS = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';

const SCHEMAS = join(ROOT, 'docs', 'schemas');
const ajv = new Ajv2020({ allErrors: true });
for (const name of readdirSync(SCHEMAS)) ajv.addSchema(JSON.parse(readFileSync(join(SCHEMAS, name), 'utf8')));
const fits = (schema, value) => {
  const validate = ajv.getSchema(schema);
  assert.ok(validate(value), `${schema}: ${JSON.stringify(validate.errors)}`);
};

describe('comments that follow the code in the real window', () => {
  let app;
  let project;
  let xdg;
  const { waitStatus, row } = pageHelpers(() => app.driver);
  const file = () => join(project.root, 'src/users.py');
  /** The lines the code view marks, and what the card says. */
  const seen = () =>
    app.driver.executeScript(`
      const marked = [...document.querySelectorAll('.cl.has-comment .ln')].map((e) => Number(e.textContent));
      const card = document.querySelector('#comment-list .comment');
      const text = (css) => card?.querySelector(css)?.textContent ?? null;
      return { marked, where: text('.c-where'), moved: text('.c-moved'), outdated: text('.c-outdated'), snippet: text('.c-snippet') };`);

  before(async () => {
    project = tempProject({ 'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n', 'src/users.py': USERS });
    xdg = mkdtempSync(join(tmpdir(), 'glimra-xdg-'));
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Detected glimra-python/);
  });
  after(async () => {
    await app?.quit().catch(() => {});
    project?.remove();
    rmSync(xdg, { recursive: true, force: true });
  });

  it('moves the mark with lines inserted above, then turns the card outdated, and exports both states', async () => {
    await row('src').click();
    await row('users.py').click();
    await waitStatus(/^src\/users\.py — /);
    await (await app.driver.findElements(By.css('.cl .ln')))[4 - 1].click();
    await app.driver.findElement(By.css('.ic-body')).sendKeys('Page the result.');
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await app.driver.findElement(By.css('.ic-add')).click();
    await until(async () => (await seen()).where === 'L4', 'the card on line 4');

    writeFileSync(file(), `# one\n# two\n${USERS}`);
    const moved = await until(async () => {
      const s = await seen();
      return s.where === 'L6' && s;
    }, async () => `the comment to move, last ${JSON.stringify(await seen())}`);
    assert.deepEqual(moved, { marked: [6], where: 'L6', moved: 'moved from 4', outdated: null, snippet: null });

    writeFileSync(file(), `# one\n# two\n${USERS.replace('list_users(db)', 'list_users(db, page)')}`);
    const outdated = await until(async () => {
      const s = await seen();
      return s.outdated !== null && s;
    }, async () => `the card to turn outdated, last ${JSON.stringify(await seen())}`);
    assert.deepEqual(outdated, {
      marked: [],
      where: 'L6',
      moved: null,
      outdated: 'Outdated — the code changed',
      snippet: 'def list_users(db):',
    });

    await app.driver.findElement(By.css('.btn.accent')).click();
    await waitStatus(/^Wrote review\.md/);
    const json = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    fits('review.schema.json', json);
    assert.deepEqual(
      json.comments.map((c) => [c.anchor, c.range, c.originalRange]),
      [['outdated', { start: 6, end: 6 }, null]],
    );
    assert.match(readFileSync(join(project.root, 'review.md'), 'utf8'), /\n_Outdated — the code changed; the snippet is the original/);

    // What the agent's verbs write and answer fits too.
    const env = { ...process.env, XDG_DATA_HOME: xdg, DISPLAY: '', WAYLAND_DISPLAY: '' };
    const id = json.comments[0].id;
    const reply = spawnSync(APP, ['reply', project.root, id, '--status', 'fixed', '--body', 'Paged.'], { encoding: 'utf8', env });
    assert.equal(reply.status, 0, reply.stderr);
    const [line] = readFileSync(join(project.root, '.glimra/review/replies.jsonl'), 'utf8').trim().split('\n');
    fits('reply-line.schema.json', JSON.parse(line));
    const listed = spawnSync(APP, ['comments', project.root, '--all', '--json'], { encoding: 'utf8', env });
    assert.equal(listed.status, 0, listed.stderr);
    const comments = JSON.parse(listed.stdout);
    fits('comments-json.schema.json', comments);
    assert.deepEqual(comments.map((c) => [c.id, c.anchor, c.state]), [[id, 'outdated', 'fixed']]);
  });
});
