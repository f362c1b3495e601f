// What the app remembers between runs, in the real window: the theme set in
// the ⋯ menu (dark while the desktop states no preference), the window's
// size, and the folders reviewed, listed on the start screen.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { launchApp, tempProject, until, pageHelpers } from '../harness.mjs';

describe('remembered between runs', () => {
  let app;
  let project;
  const xdg = mkdtempSync(join(tmpdir(), 'glimra-prefs-'));
  const dataDir = join(xdg, 'glimra-code-viewer');
  const { waitStatus } = pageHelpers(() => app.driver);
  const json = (name) => JSON.parse(readFileSync(join(dataDir, name), 'utf8'));
  const theme = () => app.driver.executeScript('return document.documentElement.dataset.theme');
  const painted = () =>
    app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

  before(() => {
    project = tempProject({ 'pyproject.toml': '[project]\nname = "shop"\ndependencies = ["glimra"]\n' });
  });
  after(async () => {
    await app?.quit();
    project?.remove();
    rmSync(xdg, { recursive: true, force: true });
  });

  it('shows dark with no desktop preference; Light in the ⋯ menu is kept with the window size and the folder', async () => {
    app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
    await waitStatus(/^Detected /);
    assert.equal(await theme(), 'dark');
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await painted();
    await app.screenshot('theme-dark');
    await app.driver.findElement(By.id('more-button')).click();
    await app.driver.findElement(By.css('[data-theme-choice="light"]')).click();
    assert.equal(await theme(), 'light');
    await painted();
    await app.screenshot('theme-light');
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1000, height: 700 });
    await until(() => existsSync(join(dataDir, 'settings.json')) && json('settings.json').page?.theme === 'light', 'the theme saved');
    await until(() => json('settings.json').window?.width === 1000, 'the window size saved');
    assert.deepEqual(json('recent.json').folders.map((f) => f.root), [project.root]);
    assert.match(readFileSync(join(xdg, 'recently-used.xbel'), 'utf8'), new RegExp(`file://${project.root}`));
    await app.quit();
    app = null;
  });

  it('opens at that size in that theme, with the folder on the start screen', async () => {
    app = await launchApp({ env: { XDG_DATA_HOME: xdg } });
    await until(async () => (await theme()) === 'light', 'the light theme');
    assert.equal(await app.driver.executeScript('return innerWidth'), 1000);
    const entry = await until(async () => (await app.driver.findElements(By.css('.recent-open')))[0], 'a recent review');
    assert.match(await entry.getText(), /comments · last reviewed just now/);
    await entry.click();
    await waitStatus(/^Detected /);
  });
});
