// The page's own actions against real peers in the real window: a comment
// grounded through the host's relay by the (fake) knowledge service at the
// page's default address, a plan saved through the Plans pane, and a
// project whose .glimra is a link out of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until, pageHelpers } from '../harness.mjs';
import { startRagService } from '../peers/rag-service.mjs';

// The page's default knowledge-service address is http://localhost:11438.
const RAG_PORT = 11438;
const USERS_PY = 'from glimra import route\n\n@route("/users")\ndef list_users(db):\n    return db.query("select * from users")\n';

describe('peers and writes in the real window', () => {
  let app;
  let project;
  let rag;
  let outside;
  const { status, waitStatus, row } = pageHelpers(() => app.driver);
  const lineNumber = async (n) => (await app.driver.findElements(By.css('.cl .ln')))[n - 1];

  async function comment(line, body, { ground }) {
    await (await lineNumber(line)).click();
    await app.driver.findElement(By.css('.ic-body')).sendKeys(body);
    const box = app.driver.findElement(By.css('.ic-ground'));
    if ((await box.isSelected()) !== ground) await box.click();
    await app.driver.findElement(By.css('.ic-add')).click();
  }

  before(async () => {
    rag = await startRagService({ port: RAG_PORT });
    app = await launchApp();
    outside = mkdtempSync(join(tmpdir(), 'glimra-e2e-outside-'));
    project = tempProject({
      'app.py': 'from glimra import App\napp = App()\n',
      'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n',
      'src/routes/users.py': USERS_PY,
    });
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await waitStatus(/^Detected glimra-python/);
    await row('src').click();
    await row('routes').click();
    await row('users.py').click();
    await waitStatus(/^src\/routes\/users\.py — /);
  });
  after(async () => {
    await app?.quit();
    await rag?.close();
    project?.remove();
    if (outside) rmSync(outside, { recursive: true, force: true });
  });

  it('grounds a comment through the host relay and shows the snippets on its card', async () => {
    await comment(5, 'Unbounded select.', { ground: true });
    await waitStatus(/^Attached 5 grounded snippet\(s\)\.$/);
    const card = await until(async () => (await app.driver.findElements(By.css('.comment')))[0], 'a comment card');
    assert.match(await card.getText(), /✓ 5 grounded snippet\(s\)/);
    const searches = rag.requests.filter((r) => r.path === '/v1/search');
    assert.equal(searches.length, 1);
    // The host made the request, not the page.
    assert.equal(searches[0].headers['user-agent'], 'glimra-code-viewer/0.1');
    const sent = JSON.parse(searches[0].body);
    assert.match(sent.query, /^Unbounded select\.\n {4}return db\.query/);
    assert.equal(sent.language, 'python');
  });

  it('saves a plan typed into the Plans pane, and saves it again', async () => {
    await app.driver.findElement(By.id('tab-plans')).click();
    await app.driver.findElement(By.xpath("//button[normalize-space()='+ New']")).click();
    // "+ New" asks for the plan's name, offering the first free one.
    await (await until(async () => (await app.driver.findElements(By.css('button.question-confirm')))[0], 'the name question')).click();
    await waitStatus(/^New plan draft: plan\/new-plan\.md \(unsaved\)$/);
    await app.driver.findElement(By.css('textarea.plan-src')).sendKeys('Bound the users query.');
    await app.driver.findElement(By.css('button.plan-save')).click();
    await waitStatus(/^Saved plan\/new-plan\.md$/);
    const file = join(project.root, 'plan/new-plan.md');
    assert.equal(readFileSync(file, 'utf8'), '# new-plan\n\n## Goal\n\n## Steps\n\n1. \nBound the users query.');
    assert.equal(await app.driver.findElement(By.css('.plan-head .dirty')).isDisplayed(), false);

    await (await app.driver.findElement(By.css('textarea.plan-src'))).sendKeys('\n2. Paginate.');
    await app.driver.findElement(By.css('button.plan-save')).click();
    await until(() => readFileSync(file, 'utf8').endsWith('2. Paginate.'), 'the second save');
    assert.deepEqual(readdirSync(join(project.root, 'plan')), ['new-plan.md']);
    await app.driver.findElement(By.id('tab-files')).click();
  });

  it('refuses to write through a .glimra that links out of the project, says so once, keeps the comments', async () => {
    symlinkSync(outside, join(project.root, '.glimra'));
    await app.driver.findElement(By.id('live-toggle')).click();
    await comment(3, 'First while the log is refused.', { ground: false });
    await waitStatus(/^Live handoff failed: refusing to write through a symbolic link: \.glimra$/);
    // A newer status is not buried by the next failure of the same run.
    await app.driver.findElement(By.xpath("//button[normalize-space()='Export review']")).click();
    await waitStatus(/^Export failed: refusing to write through a symbolic link: \.glimra$/);
    await comment(4, 'Second while the log is refused.', { ground: false });
    await until(async () => (await app.driver.findElements(By.css('.comment'))).length === 3, 'three comment cards');
    assert.match(await status(), /^Export failed: /);
    assert.deepEqual(readdirSync(outside), []);
    assert.equal(existsSync(join(project.root, '.glimra/review/live.jsonl')), false);
    await app.screenshot('peers-link-refused');
  });
});
