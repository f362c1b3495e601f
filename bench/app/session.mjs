// Starts a WebKitGTK browser (the app, or Debian's MiniBrowser as the
// reference) through WebKitWebDriver, the way the end-to-end tests do, and
// measures what the app benchmarks need: timings inside the page, the
// processes the browser started and their memory.

import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { join } from 'node:path';
import { APP, ROOT, chooseFolder, freePort, waitFor } from '../../e2e/harness.mjs';

export { APP, ROOT, chooseFolder };

// selenium-webdriver is the end-to-end tests' dependency; borrow it.
const require = createRequire(join(ROOT, 'e2e', 'package.json'));
const { Builder, By } = require('selenium-webdriver');
export { By };

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** What the app's page shows once the Demo button has been handled. */
export const DEMO_STATUS_START = 'Loaded demo ';

/** The pids below `root` in the process tree (not `root` itself). */
export function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses: fields start after the last ")".
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, p] of parent) {
      if (p === pid) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return out;
}

/**
 * Proportional set size (shared pages split among their users) and unique
 * set size (private pages only) in KiB, summed over the processes; and the
 * processes' names with their PSS.
 */
export function pss(pids) {
  let total = 0;
  let unique = 0;
  const names = [];
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      const kib = field('Pss');
      total += kib;
      unique += field('Private_Clean') + field('Private_Dirty');
      names.push(`${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} ${Math.round(kib / 1024)} MiB`);
    } catch {
      /* gone meanwhile, or a kernel thread without maps */
    }
  }
  return { kib: total, ussKib: unique, names };
}

/**
 * Starts WebKitWebDriver and a session on `binary`. `startedAt` is the
 * performance.now() just before the session request: the driver starts the
 * browser process right then.
 */
export async function launch({ binary, args = [], browserName }) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under xvfb-run');
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: process.env.GLIMRA_E2E_LOG ? ['ignore', 'inherit', 'inherit'] : 'ignore',
  });
  const killDriver = () => driverProcess.kill();
  process.once('exit', killDriver);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver', 10_000, 20);
  const capabilities = { 'webkitgtk:browserOptions': { binary, args } };
  if (browserName) capabilities.browserName = browserName;
  const startedAt = performance.now();
  // The same instant on the system clock, to compare with the page's own times.
  const startedAtEpoch = performance.timeOrigin + startedAt;
  let driver;
  try {
    driver = await new Builder().usingServer(base).withCapabilities(capabilities).build();
  } catch (e) {
    killDriver();
    throw e;
  }
  return {
    driver,
    startedAt,
    startedAtEpoch,
    /** The browser and every process it started (web, network…), without the driver. */
    pids: () => descendants(driverProcess.pid),
    /** Runs an async function body in the page; throws what it rejects with. */
    async run(body, ...rest) {
      const r = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
           (v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e) }));`,
        ...rest,
      );
      if (!r.ok) throw new Error(`page: ${r.error}`);
      return r.value;
    },
    async quit() {
      try {
        await driver.quit();
      } catch {
        /* already gone */
      } finally {
        killDriver();
        process.removeListener('exit', killDriver);
        // Let the browser's processes go before the next round starts.
        await waitFor(async () => descendants(driverProcess.pid).length === 0, 'the browser to exit', 10_000, 20).catch(
          () => {},
        );
      }
    },
  };
}

export const launchApp = () => launch({ binary: APP, args: ['--automation'], browserName: 'glimra-code-viewer' });

/** Resolves after the next two animation frames: what was changed before is painted. */
export const TWO_FRAMES = 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

/** Wall milliseconds of one run of a command whose output is read (and returned). */
export function timeCommand(command, args, env = process.env) {
  const t0 = performance.now();
  const r = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024, env });
  const ms = performance.now() - t0;
  if (r.status !== 0) throw new Error(`${command} failed: ${r.stderr}`);
  return { ms, stdout: r.stdout };
}
