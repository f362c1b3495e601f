// A minified bundle in the real window: a generated 2 MB JavaScript file on
// one line, opened from the tree (L7) and its line clicked (L7c), each from
// the event to two animation frames later, against one painted frame (the
// code pane's text colour changed, timed the same way) in the same rounds.
//
//   node bench/app/main.mjs longline        (under a display; BENCH_ROUNDS=N)

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openFolderOnce } from './listing.mjs';
import { goalRow } from './rows.mjs';
import { launchApp } from './session.mjs';

const GROUP = 'app: a minified file';
const BUNDLE = 'bundle.min.js';
const OTHER = 'small.js';

/** About `bytes` of minified-looking JavaScript on one line; seeded by its own counter. */
function bundle(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part = `function f${i}(a,b){var c="s${i}",d=${i % 97}*a;return b?c+d:(a||[]).map(function(x){return x+${i}})}`;
    parts.push(part);
    size += part.length + 1;
  }
  return parts.join(';');
}

const PAGE = `
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = async (check) => { for (let i = 0; i < 2000 && !check(); i++) await new Promise((r) => setTimeout(r, 1)); if (!check()) throw new Error('timed out'); };
const row = (path) => [...document.querySelectorAll('#tree .tree-row')].find((r) => r.title === path);
const shown = (path) => document.querySelector('#center .code-header .path')?.textContent === path && document.querySelector('#center .cl') !== null;
window.__long = {
  async open(path, other) {
    row(other).click();
    await until(() => shown(other));
    await frames();
    const t0 = performance.now();
    row(path).click();
    // The first screen: its rows in, then the frame that paints them.
    await new Promise((resolve) => {
      const check = () => (shown(path) ? resolve() : setTimeout(check, 0));
      check();
    });
    await frames();
    const ms = performance.now() - t0;
    return { ms, marker: document.querySelector('#center .cl')?.textContent.match(/… [0-9,]+ more characters/)?.[0] ?? '' };
  },
  async click() {
    const src = document.querySelector('#center .cl .src');
    await frames();
    const t0 = performance.now();
    src.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    await until(() => document.querySelector('#center .inline-composer') !== null);
    await frames();
    const ms = performance.now() - t0;
    document.querySelector('#center .ic-cancel')?.click();
    await frames();
    return ms;
  },
  async frame() {
    const pane = document.querySelector('#center .code');
    await frames();
    const t0 = performance.now();
    pane.style.setProperty('--fg', 'rgb(236, 226, 200)');
    await frames();
    const ms = performance.now() - t0;
    pane.style.removeProperty('--fg');
    await frames();
    return ms;
  },
};
return true;`;

export async function runLongLineBench({ rounds: defaultRounds, warmup }) {
  const rounds = Number(process.env.BENCH_ROUNDS ?? defaultRounds);
  const root = mkdtempSync(join(tmpdir(), 'glimra-bench-long-'));
  const text = bundle(2 * 1024 * 1024);
  writeFileSync(join(root, BUNDLE), text + '\n');
  writeFileSync(join(root, OTHER), 'export const a = 1;\n');
  const app = await launchApp();
  try {
    await openFolderOnce(app, root);
    await app.run(PAGE);
    const l7 = [];
    const l7c = [];
    const frame = [];
    let marker = '';
    for (let i = 0; i < warmup + rounds; i++) {
      const opened = await app.run('return window.__long.open(args[0], args[1]);', BUNDLE, OTHER);
      const clicked = await app.run('return window.__long.click();');
      const f = await app.run('return window.__long.frame();');
      marker = opened.marker;
      if (i < warmup) continue;
      l7.push(opened.ms);
      l7c.push(clicked);
      frame.push(f);
    }
    const size = `${(text.length / 1e6).toFixed(1)} MB`;
    return [
      goalRow({
        group: GROUP,
        title: `L7 open a ${size} one-line JavaScript file from the tree → first screen painted`,
        per: 'per open',
        ours: l7,
        reference: frame,
        referenceLabel: 'one painted frame',
        goal: 3,
        oursNote: marker,
      }),
      goalRow({
        group: GROUP,
        title: 'L7c click its line → composer painted',
        per: 'per click',
        ours: l7c,
        reference: frame,
        referenceLabel: 'one painted frame',
        goal: 1.25,
      }),
    ];
  } finally {
    await app.quit();
    rmSync(root, { recursive: true, force: true });
  }
}
