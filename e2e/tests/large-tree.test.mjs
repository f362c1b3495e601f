// A folder larger than the listing's limit, in the real window: the status
// says the listing stopped, the filter says what it covers and hands over
// to the project search, and a file beyond the limit is reached through
// the tree, each unfinished folder listed as it is opened. The page's limit
// is lowered for the test, so a small folder stands for a large one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { chooseFolder, launchApp, pageHelpers, tempProject, until } from '../harness.mjs';

const LIMIT = 12;

describe('a folder larger than the listing limit', () => {
  let app;
  let project;
  const { waitStatus } = pageHelpers(() => app.driver);
  const rowNamed = async (name) =>
    (await app.driver.findElements(By.xpath(`//div[contains(@class,'tree-row')][.//span[@class='nm' and text()='${name}']]`)))[0];
  const hits = () => app.driver.findElements(By.css('.search-hit'));

  before(async () => {
    const files = { 'README.md': '# big\n', 'z.txt': 'z\n', 'lib/deep/far/target.py': 'needle_beyond_limit = 1\n' };
    for (let i = 0; i < 5; i++) files[`a/a${i}.txt`] = 'a\n';
    for (let i = 0; i < 10; i++) files[`lib/m${i}.py`] = 'm\n';
    project = tempProject(files);
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
    project?.remove();
  });

  it('says the listing stopped, searches past it, and opens a file beyond it through the tree', async () => {
    await app.driver.executeScript(`window.__glimraListLimit = ${LIMIT}`);
    await app.driver.findElement(By.xpath("//button[text()='Open folder…']")).click();
    await chooseFolder(project.root);
    await waitStatus(/ Listed the first 12 entries; the rest load as you open their folders$/);

    // The filter finds nothing among the listed entries, says so, and offers the search.
    await app.driver.findElement(By.id('tree-filter')).sendKeys('needle_beyond');
    const note = await until(async () => (await app.driver.findElements(By.css('#tree .listed-only')))[0], 'the note');
    assert.equal(await note.getText(), 'Covers the listed entries only. Search the project');
    await note.findElement(By.css('button')).click();
    await until(async () => (await hits()).length === 1, 'one search result');
    assert.equal(await app.driver.findElement(By.css('.search-summary')).getText(), '1 result in 1 file');

    await app.driver.findElement(By.id('tab-files')).click();
    await app.driver.executeScript(
      "const f = document.getElementById('tree-filter'); f.value = ''; f.dispatchEvent(new Event('input'));",
    );
    for (const name of ['lib', 'deep', 'far']) {
      await (await until(() => rowNamed(name), `the row ${name}`)).click();
    }
    const target = await until(async () => (await app.driver.findElements(By.css('.tree-row[title="lib/deep/far/target.py"]')))[0], 'target.py in the tree');
    await target.click();
    await waitStatus(/^lib\/deep\/far\/target\.py — 2 lines$/);
  });
});
