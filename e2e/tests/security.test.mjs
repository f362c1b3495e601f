// Outside control of the app: without --automation the inspector's
// environment variables have no effect and WebDriver cannot attach; with it
// (the tests' own way in) they do, which shows the check can tell.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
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
  const app = spawn(APP, args, {
    env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  try {
    await until(() => findWindow('Glimra Code Viewer'), 'the window');
    // The page has loaded and the web process is up by now; give a listener
    // the same time to appear as the window took.
    await new Promise((r) => setTimeout(r, 1000));
    return await body();
  } finally {
    app.kill('SIGKILL');
    await new Promise((r) => app.once('exit', r));
  }
}

describe('outside control', () => {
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
