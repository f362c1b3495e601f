// The same page in an ordinary browser: no host bridge, so browser mode.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, servePage } from '../browser.mjs';

describe('page in Chromium', () => {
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

  it('loads the built page in browser mode with its style sheet', async () => {
    await driver.get(page.url);
    assert.equal(await driver.getTitle(), 'Glimra Code Viewer');
    const state = await driver.executeScript(`return {
      mode: document.documentElement.dataset.host,
      theme: document.documentElement.dataset.theme,
      background: getComputedStyle(document.body).backgroundColor,
      host: typeof window.__HOST__,
    }`);
    assert.deepEqual(state, { mode: 'browser', theme: 'dark', background: 'rgb(15, 17, 21)', host: 'undefined' });
  });
});
