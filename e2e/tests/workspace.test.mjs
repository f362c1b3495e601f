// One review, start to end, as a user does it in the real window: open a
// project through the native dialog, comment with live handoff on, take an
// audit from a (fake) dev server through the HTTP relay, export the bundle.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until, pageHelpers } from '../harness.mjs';
import { startDevServer } from '../peers/dev-server.mjs';

const USERS_PY = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';

describe('a review in the real window', () => {
  let app;
  let project;
  let dev;
  const { status, waitStatus, row } = pageHelpers(() => app.driver);

  before(async () => {
    app = await launchApp();
    dev = await startDevServer();
    project = tempProject({
      'app.py': 'from glimra import App\napp = App()\n',
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': USERS_PY,
      'src/models/user.py': 'class User: ...\n',
    });
  });
  after(async () => {
    await app?.quit();
    await dev?.close();
    project?.remove();
  });

  it('opens a project through the native folder dialog and detects its stack', async () => {
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await waitStatus(/^Detected glimra-python/);
    const badge = await app.driver.findElement(By.id('stack-badge')).getText();
    assert.match(badge, /glimra-python/);
  });

  it('comments on a line range with live handoff on, and the agent sees the line on disk', async () => {
    await app.driver.findElement(By.id('live-toggle')).click();
    await row('src').click();
    await row('routes').click();
    await row('users.py').click();
    await waitStatus(/^src\/routes\/users\.py — /);
    // Rows come and go as the code view scrolls, so look the line up anew.
    const lineNumber = async (n) => (await app.driver.findElements(By.css('.cl .ln')))[n - 1];
    await (await lineNumber(3)).click();
    await app.driver.actions().keyDown(Key.SHIFT).click(await lineNumber(5)).keyUp(Key.SHIFT).perform();
    assert.match(await app.driver.findElement(By.css('.ic-head')).getText(), /lines 3–5/);

    await app.driver.findElement(By.css('.ic-tags')).sendKeys('security, sql');
    await app.driver.findElement(By.css('.ic-body')).sendKeys('Select only the columns the view needs — «no *».');
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click(); // no knowledge service here
    await app.driver.findElement(By.css('.ic-add')).click();

    const card = await until(async () => (await app.driver.findElements(By.css('.comment')))[0], 'a comment card');
    assert.match(await card.getText(), /«no \*»/);
    const live = join(project.root, '.glimra/review/live.jsonl');
    const lines = await until(() => existsSync(live) && readFileSync(live, 'utf8').split('\n').filter(Boolean), 'live.jsonl');
    assert.equal(lines.length, 1);
    const record = JSON.parse(lines[0]);
    assert.deepEqual(Object.keys(record).slice(0, 3), ['type', 'at', 'project']);
    assert.equal(record.type, 'comment');
  });

  it('connects to the dev server and takes an audit through the host', async () => {
    const field = app.driver.findElement(By.id('mcp-url'));
    await field.clear();
    await field.sendKeys(dev.url);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Connect MCP']")).click();
    await waitStatus(/^MCP connected: /);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Audit']")).click();
    await waitStatus(/^Audit snapshot captured/);
    const called = dev.toolCalls.map((c) => c.name);
    assert.ok(called.includes('route_list'), called.join(','));
    assert.ok(!called.some((n) => ['file_write', 'migration_run', 'database_query'].includes(n)), called.join(','));
  });

  it('exports review.md and review.json into the project', async () => {
    await app.driver.findElement(By.xpath("//button[normalize-space()='Export review']")).click();
    await waitStatus(/^Wrote review\.md/);
    const md = readFileSync(join(project.root, 'review.md'), 'utf8');
    assert.match(md, /«no \*»/);
    const json = JSON.parse(readFileSync(join(project.root, '.glimra/review/review.json'), 'utf8'));
    assert.equal(json.comments.length, 1);
    assert.ok(json.audit, 'the audit is in the bundle');
    await app.screenshot('review');
  });
});
