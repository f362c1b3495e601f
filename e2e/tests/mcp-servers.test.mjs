// The dev-server audit in the real window against servers that speak MCP as
// real ones do: the official SDK's server, stateless and stateful, answering
// JSON and event streams, and a fake that keeps its event streams open after
// the response. Connect, audit and index search each go through the host's
// relay; a reconnect ends the old session.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, until, pageHelpers } from '../harness.mjs';
import { startDevServer } from '../peers/dev-server.mjs';
import { startSdkDevServer } from '../peers/sdk-dev-server.mjs';

describe('MCP servers in the real window', () => {
  let app;
  const servers = [];
  const { waitStatus } = pageHelpers(() => app.driver, 20000);

  async function connect(url) {
    const field = app.driver.findElement(By.id('mcp-url'));
    await field.clear();
    await field.sendKeys(url);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Connect MCP']")).click();
  }

  async function auditAndSearch(expectedName) {
    await waitStatus(new RegExp(`^MCP connected: ${expectedName.replace(/[()]/g, '\\$&')} \\(5 read tools\\)\\.$`));
    await app.driver.findElement(By.xpath("//button[normalize-space()='Audit']")).click();
    await waitStatus(/^Audit snapshot captured into the review bundle\.$/);
    const facts = await app.driver.findElement(By.css('.audit-facts')).getText();
    assert.match(facts, /Routes: 2/);
    const query = app.driver.findElement(By.id('mcp-q'));
    await query.clear();
    await query.sendKeys('users', Key.ENTER);
    const hit = await until(async () => (await app.driver.findElements(By.css('#mcp-results .hit')))[0], 'a search hit');
    assert.match(await hit.getText(), /users\.py/);
  }

  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.quit();
    await Promise.all(servers.map((s) => s.close()));
  });

  const modes = [
    ['stateless, JSON', { stateful: false, json: true }],
    ['stateless, event streams', { stateful: false, json: false }],
    ['stateful, JSON', { stateful: true, json: true }],
    ['stateful, event streams', { stateful: true, json: false }],
  ];
  for (const [name, options] of modes) {
    it(`connects, audits and searches the SDK server (${name})`, async () => {
      const dev = await startSdkDevServer(options);
      servers.push(dev);
      await connect(dev.url);
      await auditAndSearch('glimra-dev (sdk)');
      assert.deepEqual(
        dev.toolCalls.map((c) => c.name).sort(),
        ['index_search', 'migration_status', 'orm_describe', 'project_overview', 'route_list'],
      );
      if (options.stateful) {
        const [session] = dev.sessions();
        assert.ok(session, 'a session is open');
        const later = dev.requests.slice(1);
        assert.ok(later.every((r) => r.session === session && r.version === '2025-06-18'), JSON.stringify(later));
        // Connecting again ends the old session and opens a new one.
        await connect(dev.url);
        await waitStatus(/^MCP connected: /);
        await until(() => dev.requests.some((r) => r.method === 'DELETE' && r.session === session), 'the DELETE');
        assert.equal(dev.sessions().length, 1);
        assert.notEqual(dev.sessions()[0], session);
        // A restarted server forgets the session: the audit opens a new one.
        await dev.endSessions();
        await app.driver.findElement(By.xpath("//button[normalize-space()='Audit']")).click();
        await waitStatus(/^Audit snapshot captured into the review bundle\.$/);
        assert.equal(dev.sessions().length, 1);
      }
    });
  }

  it('reads event streams the server keeps open after the response', async () => {
    const dev = await startDevServer({ format: 'sse', sessions: true, keepOpen: true });
    servers.push(dev);
    await connect(dev.url);
    await waitStatus(/^MCP connected: glimra-dev \(fake\) \(6 read tools\)\.$/);
    await app.driver.findElement(By.xpath("//button[normalize-space()='Audit']")).click();
    await waitStatus(/^Audit snapshot captured into the review bundle\.$/);
    await app.screenshot('mcp-servers');
  });
});
