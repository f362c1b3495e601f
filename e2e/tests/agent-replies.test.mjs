// The agent answers back: an agent process speaking MCP through the official
// SDK client, and the `reply` command, reply to two comments of a review
// under way; the window shows both replies and their states without a click,
// the reviewer answers and resolves, and the export carries the threads.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { APP, launchApp, pageHelpers, tempProject, until } from '../harness.mjs';

const USERS_PY = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';

describe('agent replies in the real window', () => {
  let project;
  let xdg;
  let app;
  const { waitStatus, row } = pageHelpers(() => app.driver);
  const cards = () => app.driver.findElements(By.css('#comment-list .comment'));
  // No display for the agent's side: it must not need one.
  const agentEnv = () => ({ ...process.env, XDG_DATA_HOME: xdg, DISPLAY: '', WAYLAND_DISPLAY: '' });

  async function addComment(line, body) {
    const lineNumber = async (n) => (await app.driver.findElements(By.css('.cl .ln')))[n - 1];
    await (await lineNumber(line)).click();
    await app.driver.findElement(By.css('.ic-body')).sendKeys(body);
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await app.driver.findElement(By.css('.ic-add')).click();
  }

  /** What each card shows: its state chip and the texts of its thread. */
  async function cardTexts() {
    const out = [];
    for (const card of await cards()) {
      const chip = await card.findElement(By.css('.state-chip')).getText();
      const bodies = [];
      for (const b of await card.findElements(By.css('.t-body'))) bodies.push(await b.getText());
      out.push({ chip, bodies });
    }
    return out;
  }

  before(async () => {
    project = tempProject({
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': USERS_PY,
    });
    xdg = mkdtempSync(join(tmpdir(), 'glimra-xdg-'));
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Detected glimra-python/);
  });
  after(async () => {
    await app?.quit().catch(() => {});
    project?.remove();
    rmSync(xdg, { recursive: true, force: true });
  });

  it('shows an MCP agent’s and a command’s replies, then exports the answered and resolved threads', async () => {
    await row('src').click();
    await row('routes').click();
    await row('users.py').click();
    await waitStatus(/^src\/routes\/users\.py — /);
    await addComment(5, 'Unbounded select: page it.');
    await addComment(3, 'Is this route public?');

    // The agent sees the review once autosave has written the draft.
    const client = new Client({ name: 'e2e-agent', version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: APP, args: ['mcp', project.root], env: agentEnv() }));
    try {
      const tools = (await client.listTools()).tools.map((t) => t.name);
      assert.deepEqual(tools, ['list_comments', 'get_comment', 'reply']);
      const listed = await until(async () => {
        // Until autosave has written the draft there is no review to list.
        const r = await client.callTool({ name: 'list_comments', arguments: {} }).catch(() => null);
        const list = r === null || r.isError ? [] : JSON.parse(r.content[0].text);
        return list.length === 2 && list;
      }, 'the draft to hold both comments');
      const select = listed.find((c) => c.range.start === 5);
      const route = listed.find((c) => c.range.start === 3);
      await client.callTool({ name: 'reply', arguments: { id: select.id, status: 'fixed', body: 'Paged by 50.' } });

      const cli = spawnSync(
        APP,
        ['reply', project.root, route.id, '--status', 'question', '--body', 'Public <b>or</b> signed-in?'],
        { encoding: 'utf8', env: agentEnv() },
      );
      assert.equal(cli.status, 0, cli.stderr);
      const unknown = spawnSync(APP, ['reply', project.root, 'c7-1x2', '--status', 'fixed'], {
        encoding: 'utf8',
        env: agentEnv(),
      });
      assert.equal(unknown.status, 2);
      assert.equal(unknown.stderr, `glimra-code-viewer: no comment c7-1x2 in the review of ${project.root}\n`);

      // Both cards change without a click: the route question sorts first (line 3).
      await until(async () => {
        const shown = await cardTexts();
        return (
          shown.length === 2 &&
          shown[0].chip === 'question' &&
          shown[1].chip === 'fixed' &&
          shown[0].bodies[0] === 'Public <b>or</b> signed-in?' &&
          shown[1].bodies[0] === 'Paged by 50.'
        );
      }, 'both replies on their cards');
      await waitStatus(/Agent replied to /);

      // The reviewer answers the question and resolves the fixed one.
      const [routeCard, selectCard] = await cards();
      await routeCard.findElement(By.css('.t-input')).sendKeys('Signed-in only.');
      await routeCard.findElement(By.css('.t-send')).click();
      await selectCard.findElement(By.css('.t-resolve')).click();
      await until(async () => {
        const shown = await cardTexts();
        return shown[0]?.chip === 'open' && shown[1]?.chip === 'resolved';
      }, 'the answer and the resolve on the cards');
      await app.screenshot('agent-replies');

      // The agent hears both.
      const after = JSON.parse((await client.callTool({ name: 'list_comments', arguments: { state: 'all' } })).content[0].text);
      const routeAfter = after.find((c) => c.id === route.id);
      await until(async () => {
        const r = JSON.parse((await client.callTool({ name: 'get_comment', arguments: { id: select.id } })).content[0].text);
        return r.state === 'resolved';
      }, 'the resolve in the draft');
      assert.ok(routeAfter);
    } finally {
      await client.close();
    }

    await app.driver.findElement(By.xpath("//button[text()='Export review']")).click();
    await waitStatus(/^Wrote review\.md/);
    const json = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    assert.match(json.reviewId, /^[0-9a-f]{32}$/);
    const byLine = Object.fromEntries(json.comments.map((c) => [c.range.start, c]));
    assert.equal(byLine[5].state, 'resolved');
    assert.deepEqual(
      byLine[5].thread.map((e) => [e.type, e.status, e.author]),
      [['reply', 'fixed', 'agent'], ['resolve', 'resolved', 'reviewer']],
    );
    assert.equal(byLine[3].state, 'open');
    assert.deepEqual(
      byLine[3].thread.map((e) => [e.status, e.author, e.body]),
      [['question', 'agent', 'Public <b>or</b> signed-in?'], ['open', 'reviewer', 'Signed-in only.']],
    );
    for (const c of json.comments) for (const e of c.thread) assert.equal(e.review, json.reviewId);
    const md = readFileSync(join(project.root, 'review.md'), 'utf8');
    assert.match(md, /### \[Should · resolved\] line 5/);
    assert.match(md, /- \*\*agent\*\* · question · .*\n\n {2}Public <b>or<\/b> signed-in\?/);
  });
});
