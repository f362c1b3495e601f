// The agent's side of a review, timed.
//
//   node bench/app/agent.mjs [a1] [a2]      (a1 needs a display: xvfb-run -a …)
//
// A1: the `reply` command appends a line to .glimra/review/replies.jsonl
//     while the window shows the review; from the file's modification time
//     to two animation frames after the comment's card changed, read in the
//     page on the system clock (performance.timeOrigin + now). Goal: median
//     at most 250 ms. Beside it, the page's own work: from the host's
//     "replies" event arriving to the card changed (goal: at most one frame).
// A2: `glimra-code-viewer comments FOLDER --json` on an exported review of
//     1,000 comments whose threads hold 10,000 replies (also in
//     replies.jsonl, as an agent wrote them), against `jq -c .` over the same
//     review.json; both as processes, spawn to the whole output read.
//     Goal: at most 1.5×.
// Rounds alternate which goes first, after a warm-up; figures are medians.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { APP, launchApp, pageHelpers, tempProject, until } from '../../e2e/harness.mjs';
import { describe, median } from './stats.mjs';

// A locator as selenium-webdriver takes it, without importing the package here.
const css = (selector) => ({ css: selector });
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? (process.env.BENCH_QUICK === '1' ? 2 : 7));
const REVIEW_ID = '5f3c0e1a9b7d4c2e8f6a0b1c2d3e4f50';
const STATUSES = ['fixed', 'wontfix', 'question', 'note'];

const timed = (cmd, args, env) => {
  const start = process.hrtime.bigint();
  const out = spawnSync(cmd, args, { maxBuffer: 1 << 30, encoding: 'buffer', env });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (out.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${out.stderr}`);
  return { ms, bytes: out.stdout.length };
};

/** A folder with an exported review of `comments` comments and `replies` replies, spread evenly. */
function reviewFolder(comments, replies) {
  const root = mkdtempSync(join(tmpdir(), 'glimra-bench-agent-'));
  mkdirSync(join(root, '.glimra/review'), { recursive: true });
  const list = [];
  const lines = [];
  const t0 = Date.UTC(2026, 11, 1);
  for (let i = 0; i < comments; i++) {
    const id = `c${i + 1}-${(i * 7919).toString(36)}`;
    const thread = [];
    for (let k = 0; k < replies / comments; k++) {
      const reply = {
        type: 'reply',
        at: new Date(t0 + (i * replies) / comments + k * 1000).toISOString(),
        review: REVIEW_ID,
        comment: id,
        status: STATUSES[(i + k) % 4],
        body: `Reply ${k + 1} to comment ${i + 1}: looked at the query plan, paged the result and added a test.`,
        author: 'agent',
      };
      thread.push(reply);
      lines.push(JSON.stringify(reply));
    }
    list.push({
      id,
      file: `src/module${i % 50}/file${i}.py`,
      language: 'python',
      range: { start: (i % 200) + 1, end: (i % 200) + 3 },
      snippet: '    rows = db.query("select * from users")\n    return rows\n',
      severity: ['must-fix', 'should-fix', 'nit', 'question'][i % 4],
      body: `Comment ${i + 1}: this reads every row; page it, and say what happens on an empty table.`,
      tags: ['perf'],
      ragContext: [],
      createdAt: new Date(t0 + i * 60000).toISOString(),
      state: thread.length ? 'open' : 'open',
      thread,
    });
  }
  const review = { schemaVersion: '1.0', project: { name: 'bench', language: 'python' }, comments: list, reviewId: REVIEW_ID };
  writeFileSync(join(root, '.glimra/review/review.json'), JSON.stringify(review, null, 2) + '\n');
  writeFileSync(join(root, '.glimra/review/replies.jsonl'), lines.join('\n') + '\n');
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

export async function runA2() {
  const folder = reviewFolder(1000, 10000);
  // No drafts folder of anyone's: the exported review is the one read.
  const home = mkdtempSync(join(tmpdir(), 'glimra-bench-home-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), DISPLAY: '' };
  const json = join(folder.root, '.glimra/review/review.json');
  try {
    const check = spawnSync(APP, ['comments', folder.root, '--json', '--all'], { encoding: 'utf8', env, maxBuffer: 1 << 30 });
    if (check.status !== 0) throw new Error(check.stderr);
    const listed = JSON.parse(check.stdout);
    const replies = listed.reduce((n, c) => n + c.thread.length, 0);
    if (listed.length !== 1000 || replies !== 10000) throw new Error(`listed ${listed.length} comments, ${replies} replies`);
    timed('jq', ['-c', '.', json], env);
    const ours = [];
    const jq = [];
    for (let i = 0; i < ROUNDS; i++) {
      const a = () => ours.push(timed(APP, ['comments', folder.root, '--json', '--all'], env).ms);
      const b = () => jq.push(timed('jq', ['-c', '.', json], env).ms);
      if (i % 2 === 0) (a(), b());
      else (b(), a());
    }
    return [{ id: 'A2', case: '`comments --json --all`, 1,000 comments, 10,000 replies', ours, reference: jq, referenceLabel: 'jq -c .', goal: 1.5 }];
  } finally {
    folder.remove();
    rmSync(home, { recursive: true, force: true });
  }
}

export async function runA1() {
  const project = tempProject({ 'src/users.py': 'def users(db):\n    return db.query("select * from users")\n' });
  const xdg = mkdtempSync(join(tmpdir(), 'glimra-bench-xdg-'));
  const env = { ...process.env, XDG_DATA_HOME: xdg, DISPLAY: '', WAYLAND_DISPLAY: '' };
  const app = await launchApp({ args: [project.root], env: { XDG_DATA_HOME: xdg } });
  const { row, waitStatus } = pageHelpers(() => app.driver);
  try {
    // The rows come once the folder given on the command line is listed, and its folder's once opened.
    const shown = (name) => until(() => row(name).catch(() => null), `the row ${name}`, 10000);
    await (await shown('src')).click();
    await (await shown('users.py')).click();
    await waitStatus(/^src\/users\.py — /);
    await (await app.driver.findElements(css('.cl .ln')))[1].click();
    // Waited for: the click reaches the page as an input event, which a loaded machine may handle after the next command.
    const body = await until(async () => (await app.driver.findElements(css('.ic-body')))[0] ?? null, 'the composer', 10000);
    await body.sendKeys('Unbounded select: page it.');
    const ground = app.driver.findElement(css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await app.driver.findElement(css('.ic-add')).click();
    // The command sees the comment once autosave has written the draft.
    const id = await until(() => {
      const r = spawnSync(APP, ['comments', project.root, '--json'], { encoding: 'utf8', env });
      const list = r.status === 0 ? JSON.parse(r.stdout) : [];
      return list[0]?.id ?? null;
    }, 'the draft', 20000);
    const replies = join(project.root, '.glimra/review/replies.jsonl');

    const round = async (n) => {
      await app.driver.executeScript(`
        const list = document.getElementById('comment-list');
        const count = () => list.getElementsByClassName('t-body').length;
        const before = count();
        const m = (window.__a1 = {});
        const off = window.__HOST__.events.subscribe((type) => { if (type === 'replies' && m.event === undefined) m.event = performance.now(); });
        const observer = new MutationObserver(() => {
          if (m.changed !== undefined || count() <= before) return;
          m.changed = performance.now();
          observer.disconnect();
          off();
          requestAnimationFrame(() => requestAnimationFrame(() => { m.painted = performance.timeOrigin + performance.now(); }));
        });
        observer.observe(list, { childList: true, subtree: true, characterData: true });`);
      const r = spawnSync(APP, ['reply', project.root, id, '--status', 'note', '--body', `Round ${n}: paged by 50.`], { encoding: 'utf8', env });
      if (r.status !== 0) throw new Error(r.stderr);
      const mtime = statSync(replies).mtimeMs;
      const m = await until(() => app.driver.executeScript('return window.__a1.painted === undefined ? null : window.__a1'), 'the card', 10000);
      return { ms: m.painted - mtime, work: m.event === undefined ? NaN : m.changed - m.event };
    };
    await round(0);
    const total = [];
    const work = [];
    for (let i = 1; i <= ROUNDS; i++) {
      const r = await round(i);
      total.push(r.ms);
      work.push(r.work);
    }
    const frame = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const t = []; const step = (now) => { t.push(now); if (t.length < 11) requestAnimationFrame(step); else done((t[10] - t[0]) / 10); };
      requestAnimationFrame(step);`);
    return [{ id: 'A1', case: '`reply` appends a line → the card painted', ours: total, work, frame, goal: 250 }];
  } finally {
    await app.quit();
    project.remove();
    rmSync(xdg, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const wanted = process.argv.slice(2);
  const want = (id) => wanted.length === 0 || wanted.includes(id);
  if (want('a2')) {
    for (const r of await runA2())
      console.log(`${r.id} ${r.case}: ours ${describe(r.ours)}, ${r.referenceLabel} ${describe(r.reference)}, ratio ${(median(r.ours) / median(r.reference)).toFixed(2)} (goal ≤ ${r.goal})`);
  }
  if (want('a1')) {
    for (const r of await runA1())
      console.log(`${r.id} ${r.case}: ${describe(r.ours)} (goal median ≤ ${r.goal} ms); page work ${describe(r.work)}, one frame ${r.frame.toFixed(1)} ms`);
  }
}
