// Drives the real app under X (Xvfb in CI) through WebKitWebDriver.
//
//   const app = await launchApp();
//   await app.invoke('read_tree', { root });   // → { ok, value } | { ok: false, error }
//   await app.screenshot('name');
//   await app.quit();
//
// The display comes from the environment: test.sh runs the suite under
// xvfb-run when there is none.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By } from 'selenium-webdriver';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '..');
export const APP = process.env.GLIMRA_APP ?? join(ROOT, 'build', 'host', 'glimra-code-viewer');
export const ARTIFACTS = join(here, 'artifacts');
const BROWSER_NAME = 'glimra-code-viewer';

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

/** Polls `check` every `every` ms until it answers truthy; a throw counts as "not yet". */
export async function waitFor(check, what, ms = 15000, every = 100) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      /* not yet */
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

/**
 * Starts the app through WebKitWebDriver. `args` go to the app after
 * --automation; `env` is added to the environment, which the driver passes
 * on to the app it starts; `binary` is the program to start (the build's
 * unless told).
 */
/**
 * Polls `check` until it answers something truthy; `what` (a text, or a
 * function giving one) names what was awaited when it times out. The page
 * may replace an element between the driver finding it and making its
 * handle: a stale element is looked for again.
 */
export async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      if (e?.name !== 'StaleElementReferenceError') throw e;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? await what() : what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * What most tests read of the page: the status line, and a tree row by its
 * name. `driverOf` answers the current session's driver, since some tests
 * restart the app; `wait` is how long waitStatus waits unless told.
 */
export function pageHelpers(driverOf, wait = 10000) {
  const status = () => driverOf().findElement(By.id('status')).getText();
  return {
    status,
    /** Waits until the status line matches `re`; answers its text. */
    waitStatus: (re, ms = wait) =>
      until(async () => re.test(await status()) && (await status()), async () => `status ${re}, last "${await status()}"`, ms),
    /** Types keys into whatever has the focus. */
    keys: (...k) => driverOf().actions().sendKeys(...k).perform(),
    /** Holds the modifiers, presses `key`, lets go in reverse order. */
    chord: async (mods, key) => {
      let a = driverOf().actions();
      for (const m of mods) a = a.keyDown(m);
      a = a.sendKeys(key);
      for (const m of [...mods].reverse()) a = a.keyUp(m);
      await a.perform();
    },
    /** The tree row showing exactly this name. */
    row: (name) =>
      driverOf().findElement(By.xpath(`//div[contains(@class,'tree-row')][.//span[@class='nm' and text()='${name}']]`)),
  };
}

export async function launchApp({ args = [], env = {}, binary = APP } = {}) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the suite under xvfb-run');
  // Drafts, recent reviews and the window's size live under XDG_DATA_HOME: a
  // test that does not name one gets its own, so no run sees another's (nor
  // the user's) and each window opens at the default size.
  let ownData = null;
  if (env.XDG_DATA_HOME === undefined) {
    ownData = mkdtempSync(join(tmpdir(), 'glimra-e2e-data-'));
    env = { ...env, XDG_DATA_HOME: ownData };
    process.once('exit', () => rmSync(ownData, { recursive: true, force: true }));
  }
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    // GLIMRA_E2E_LOG=1 shows the driver's and the app's output (the page's
    // console included, which the app prints under --automation).
    stdio: process.env.GLIMRA_E2E_LOG ? ['ignore', 'inherit', 'inherit'] : 'ignore',
    env: { ...process.env, ...env },
  });
  // Never outlive the test process, even when a test throws before quit().
  process.once('exit', () => driverProcess.kill());
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver');

  let driver;
  try {
    driver = await new Builder()
      .usingServer(base)
      .withCapabilities({
        browserName: BROWSER_NAME,
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      })
      .build();
    await waitFor(
      async () => (await driver.executeScript('return document.readyState')) === 'complete',
      'the page to load',
    );
  } catch (e) {
    driverProcess.kill();
    throw e;
  }

  return {
    driver,
    /** The WebKitWebDriver process; the app is its child. */
    driverPid: driverProcess.pid,
    /** Calls a host command from the page: { ok: true, value } or { ok: false, error }. */
    async invoke(command, args) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__HOST__.core.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error, type: typeof error }));`,
        command,
        args,
      );
    },
    /** Runs an async function body in the page and returns what it resolves to. */
    async run(body, ...args) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
           (v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));`,
        ...args,
      );
    },
    async screenshot(name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}.png`);
      writeFileSync(file, await driver.takeScreenshot(), 'base64');
      return file;
    },
    async quit() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill();
        if (ownData !== null) rmSync(ownData, { recursive: true, force: true });
      }
    },
    /** Kills the app with SIGKILL, as a crash would, and then its driver. */
    async crash() {
      const children = execFileSync('ps', ['-o', 'pid=,args=', '--ppid', String(driverProcess.pid)], {
        encoding: 'utf8',
      });
      const line = children.split('\n').find((l) => l.trim().split(/\s+/)[1] === binary);
      if (!line) throw new Error(`the app is not a child of the driver:\n${children}`);
      const pid = Number(line.trim().split(/\s+/)[0]);
      process.kill(pid, 'SIGKILL');
      // The driver goes too, so the dead app is reaped rather than left a zombie.
      driverProcess.kill();
      await waitFor(() => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      }, 'the app to die');
    },
  };
}

/** A temp folder holding the given files ({ 'a/b.txt': 'text' }). */
export function tempProject(files = {}) {
  const root = mkdtempSync(join(tmpdir(), 'glimra-e2e-'));
  for (const [rel, text] of Object.entries(files)) {
    const full = join(root, rel);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, text);
  }
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

/** A local HTTP server recording its requests. */
export async function startServer(host = '127.0.0.1', handler) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers });
    if (handler) return handler(req, res);
    res.writeHead(200, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' });
    res.end('pong');
  });
  await new Promise((r) => server.listen(0, host, r));
  const { port } = server.address();
  return { url: `http://${host}:${port}`, port, requests, close: () => new Promise((r) => server.close(r)) };
}

/** Ids of the visible top-level X windows whose title is exactly title. */
export function findWindows(title) {
  try {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' });
    return out.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** The app's main window: the visible one at least 900 pixels wide. */
export function findWindow(title) {
  return findWindows(title).find((id) => {
    try {
      const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      return Number(/Width: (\d+)/.exec(info)?.[1]) >= 900;
    } catch {
      return false; // closed between the search and the look
    }
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The native folder chooser: it has no title of its own, so it carries the
 * application's name; it is the visible window of that name that is not the
 * main window. */
export async function waitForFolderDialog(title = 'Glimra Code Viewer') {
  const main = findWindow(title);
  for (let i = 0; i < 100; i++) {
    const other = findWindows(title).find((id) => id !== main);
    if (other) {
      execFileSync('xdotool', ['windowfocus', '--sync', other]);
      return other;
    }
    await sleep(100);
  }
  throw new Error('the folder dialog did not appear');
}

/** Chooses folder in the open chooser by typing its path, as a user would. */
export async function chooseFolder(folder) {
  const dialog = await waitForFolderDialog();
  // The chooser loads its first folder after it appears, and then writes that
  // folder into the location bar: typing before that would be overwritten.
  await sleep(500);
  execFileSync('xdotool', ['key', 'ctrl+l']);
  execFileSync('xdotool', ['type', '--delay', '5', folder.replace(/\/?$/, '/')]);
  await sleep(400);
  // The location bar completes a lone subfolder inline, as selected text.
  execFileSync('xdotool', ['key', 'Delete']);
  // Return goes into the folder, a second one chooses it. Never press one
  // too many: it would reach the main window and click whatever has focus.
  for (let i = 0; i < 2 && findWindows('Glimra Code Viewer').includes(dialog); i++) {
    execFileSync('xdotool', ['key', 'Return']);
    await sleep(400);
  }
}

/** Cancels the open chooser and waits for its window to go: one still on
 * screen would be taken for the next chooser, and typed into in its place. */
export async function cancelFolderDialog() {
  const dialog = await waitForFolderDialog();
  execFileSync('xdotool', ['key', 'Escape']);
  for (let i = 0; i < 100 && findWindows('Glimra Code Viewer').includes(dialog); i++) await sleep(50);
}
