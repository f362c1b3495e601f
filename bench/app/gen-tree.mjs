#!/usr/bin/env node
// Writes one generated project tree: about 60,000 files in 8,000 directories,
// with node_modules, .git, vendor (and a few dist/__pycache__/.venv folders)
// that a listing must skip. Deterministic: the same names and sizes on every
// machine, so runs compare.
//
// Usage: node bench/app/gen-tree.mjs DIR [--scale=0.05]
//   DIR is created (it must not exist, or hold a tree this script wrote).
//
// As a module: generateTree(dir, { scale }) → { files, dirs, listed }

import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const VERSION = 1;

/** mulberry32, as in ui/testing/random.ts (this script runs without a TypeScript step). */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ['app', 'core', 'util', 'model', 'view', 'route', 'store', 'auth', 'api', 'db', 'task', 'ui', 'lib', 'io'];
const EXTS = ['.py', '.ts', '.js', '.php', '.rb', '.md', '.json', '.css', '.html', '.txt'];

/**
 * Lays out `dirs` directories holding `files` files under `base`, as a tree
 * of fan-out about 6, and returns the relative paths (directories first).
 */
function layout(rnd, base, dirs, files, prefix) {
  const dirList = [];
  const queue = [base];
  let made = 0;
  while (made < dirs) {
    const parent = queue.shift();
    const fan = 3 + Math.floor(rnd() * 6);
    for (let k = 0; k < fan && made < dirs; k++, made++) {
      const name = `${prefix}${WORDS[Math.floor(rnd() * WORDS.length)]}_${made}`;
      const path = parent === '' ? name : `${parent}/${name}`;
      dirList.push(path);
      queue.push(path);
    }
  }
  const all = [base, ...dirList].filter((d) => d !== '');
  const fileList = [];
  for (let i = 0; i < files; i++) {
    const dir = all.length === 0 ? base : all[Math.floor(rnd() * all.length)];
    const name = `${WORDS[Math.floor(rnd() * WORDS.length)]}_${i}${EXTS[Math.floor(rnd() * EXTS.length)]}`;
    fileList.push(dir === '' ? name : `${dir}/${name}`);
  }
  return { dirList, fileList };
}

/** The plan of the tree: skipped parts and the part a listing shows. */
function plan(scale) {
  const n = (x) => Math.max(1, Math.round(x * scale));
  return [
    // [top folder or '' for the visible project, dirs below it, files, skipped]
    ['', n(7000), n(51000), false],
    ['node_modules', n(600), n(5000), true],
    ['.git', n(256), n(2500), true],
    ['vendor', n(120), n(1300), true],
    ['dist', n(8), n(100), true],
    ['__pycache__', n(1), n(60), true],
    ['.venv', n(10), n(40), true],
  ];
}

export function generateTree(dir, { scale = 1 } = {}) {
  dir = resolve(dir);
  const stamp = `${dir}.done`;
  const want = JSON.stringify({ version: VERSION, scale });
  if (existsSync(stamp)) {
    const had = JSON.parse(readFileSync(stamp, 'utf8'));
    if (JSON.stringify({ version: had.version, scale: had.scale }) === want) return had;
  }
  rmSync(dir, { recursive: true, force: true });
  rmSync(stamp, { force: true });
  const rnd = random(60_000);
  let files = 0;
  let dirs = 0;
  let listed = 0;
  mkdirSync(dir, { recursive: true });
  for (const [top, dirCount, fileCount, skipped] of plan(scale)) {
    if (top !== '') {
      mkdirSync(join(dir, top), { recursive: true });
      dirs += 1;
    }
    const { dirList, fileList } = layout(rnd, '', dirCount, fileCount, skipped ? 'x' : '');
    for (const d of dirList) mkdirSync(join(dir, top, d), { recursive: true });
    for (const f of fileList) {
      // Small, varied contents; the listing never reads them.
      writeFileSync(join(dir, top, f), `// ${f}\n`.repeat(1 + Math.floor(rnd() * 4)));
    }
    dirs += dirList.length;
    files += fileList.length;
    if (!skipped) listed += dirList.length + fileList.length;
  }
  const info = { version: VERSION, scale, files, dirs, listed };
  writeFileSync(stamp, JSON.stringify(info));
  return info;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const target = args.find((a) => !a.startsWith('--'));
  const scaleArg = args.find((a) => a.startsWith('--scale='));
  if (!target) {
    console.error('usage: gen-tree.mjs DIR [--scale=0.05]');
    process.exit(2);
  }
  const info = generateTree(target, { scale: scaleArg ? Number(scaleArg.slice(8)) : 1 });
  console.log(`${target}: ${info.files} files in ${info.dirs} directories, ${info.listed} entries listed`);
}
