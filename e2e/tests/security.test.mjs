// Outside control of the app: without --automation the inspector's
// environment variables have no effect and WebDriver cannot attach; with it
// (the tests' own way in) they do, which shows the check can tell.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';
import { APP, findWindow, freePort, until as untilWithin } from '../harness.mjs';
import { record } from '../figures.mjs';

const until = (check, what, ms = 15000) => untilWithin(check, what, ms);

async function answers(port) {
  try {
    await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(2000) });
    return true;
  } catch {
    return false;
  }
}

/** Starts the app itself with the inspector asked for on `port`; stops it by its id. */
async function withApp(args, port, body) {
  // Its own data folder: nothing of another run's (or the user's) window state or drafts.
  const data = mkdtempSync(join(tmpdir(), 'glimra-e2e-data-'));
  const app = spawn(APP, args, {
    env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, XDG_DATA_HOME: data },
    stdio: 'ignore',
  });
  try {
    // A cold start on a loaded machine can take a while.
    await until(() => findWindow('Glimra Code Viewer'), 'the window', 30000);
    // The page has loaded and the web process is up by now; give a listener
    // the same time to appear as the window took.
    await new Promise((r) => setTimeout(r, 1000));
    return await body();
  } finally {
    app.kill('SIGKILL');
    await new Promise((r) => app.once('exit', r));
    rmSync(data, { recursive: true, force: true });
  }
}

/**
 * Asks WebKitWebDriver for a session on the app started with `args`: true
 * when the session comes up, false when the app's window is up and still no
 * session follows within a few seconds. The driver waits for the app's
 * automation endpoint without limit, so the race is ours to end.
 */
async function webDriverAttaches(args) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  try {
    await until(() => fetch(`${base}/status`).then((r) => r.ok, () => false), 'WebKitWebDriver');
    const session = new Builder()
      .usingServer(base)
      .withCapabilities({ browserName: 'glimra-code-viewer', 'webkitgtk:browserOptions': { binary: APP, args } })
      .build()
      .then((driver) => driver.executeScript('return document.readyState').then(() => driver));
    const attached = session.then(() => true, () => false);
    const refused = until(() => findWindow('Glimra Code Viewer'), 'the window', 30000)
      .then(() => new Promise((r) => setTimeout(r, 5000)))
      .then(() => false);
    const result = await Promise.race([attached, refused]);
    if (result) await (await session).quit().catch(() => {});
    return result;
  } finally {
    let children = '';
    try {
      children = execFileSync('ps', ['-o', 'pid=', '--ppid', String(driverProcess.pid)], { encoding: 'utf8' });
    } catch {
      // ps exits 1 when the app has already gone
    }
    for (const pid of children.split('\n').map(Number).filter(Boolean)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    driverProcess.kill('SIGKILL');
    await until(() => !findWindow('Glimra Code Viewer'), 'the window to close');
  }
}

describe('outside control', () => {
  it('without --automation, WebDriver cannot attach; with it, it can', async () => {
    assert.equal(await webDriverAttaches([]), false);
    record('security', 'WebDriver session without --automation', 'refused');
    assert.equal(await webDriverAttaches(['--automation']), true);
  });

  it('without --automation, the inspector variables open nothing', async () => {
    const port = await freePort();
    const open = await withApp([], port, () => answers(port));
    assert.equal(open, false);
    record('security', 'inspector server listening without --automation', open ? 'yes' : 'no');
  });

  it('with --automation the same variable opens the inspector, so the check above can fail', async () => {
    const port = await freePort();
    const open = await withApp(['--automation'], port, () => until(() => answers(port), 'the inspector', 5000).catch(() => false));
    assert.equal(open, true);
  });
});
