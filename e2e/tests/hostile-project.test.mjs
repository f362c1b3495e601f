// A hostile project in the real window: names and contents carrying markup
// and script, names that are not UTF-8 or are as long as the system allows,
// a deep tree, more entries than a listing holds, binary and oversized
// files, a FIFO, a link loop and links out of the root. Each is listed or
// refused as the listing rules say, with a readable status, nothing runs,
// and the app stays responsive.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { chooseFolder, launchApp, tempProject, until as untilWithin, pageHelpers } from '../harness.mjs';
import { record } from '../figures.mjs';

const SCRIPTED = [
  '<img src=x onerror="window.__canary=1">.txt',
  '<script>window.__canary=2<.txt',
  `a & b "double" 'single'.txt`,
  'line\nfeed.txt',
];
const LONG_NAME = `${'n'.repeat(251)}.txt`;
const DEPTH = 30;
const BULK = 8001;

const until = (check, what, ms = 20000) => untilWithin(check, what, ms);

describe('a hostile project in the real window', () => {
  let app;
  let project;
  let outside;
  const { status, waitStatus } = pageHelpers(() => app.driver, 20000);
  const canary = () => app.driver.executeScript('return window.__canary');

  // The tree row showing exactly this name, clicked as a user would.
  async function open(name) {
    const row = await app.driver.executeScript(
      `return [...document.querySelectorAll('.tree-row')].find((r) => r.querySelector('.nm')?.textContent === arguments[0]) ?? null;`,
      name,
    );
    assert.ok(row, `a row for ${JSON.stringify(name)}`);
    await row.click();
  }

  before(async () => {
    outside = mkdtempSync(join(tmpdir(), 'glimra-e2e-outside-'));
    writeFileSync(join(outside, 'secret.txt'), 'outside the project\n');
    project = tempProject({
      'page.html': '<script>window.__canary=5</script><img src=x onerror="window.__canary=6">\n',
      [LONG_NAME]: 'long name\n',
      'binary.bin': '',
      'plain.txt': 'plain\n',
    });
    const { root } = project;
    for (const name of SCRIPTED) writeFileSync(join(root, name), `${JSON.stringify(name)}\n`);
    writeFileSync(Buffer.concat([Buffer.from(`${root}/bad-`), Buffer.from([0xff]), Buffer.from('.txt')]), 'not utf-8 name\n');
    writeFileSync(join(root, 'binary.bin'), Buffer.from([0, 1, 2, 0xff, 0xfe, 0x80]));
    writeFileSync(join(root, 'huge.txt'), Buffer.alloc(4 * 1024 * 1024 + 1, 'x'));
    execFileSync('mkfifo', [join(root, 'pipe')]);
    symlinkSync(join(root, 'loop-b'), join(root, 'loop-a'));
    symlinkSync(join(root, 'loop-a'), join(root, 'loop-b'));
    symlinkSync(outside, join(root, 'out-dir'));
    symlinkSync(join(outside, 'secret.txt'), join(root, 'out-file.txt'));
    let deep = join(root, 'deep');
    for (let i = 1; i < DEPTH; i++) deep = join(deep, `d${i}`);
    mkdirSync(deep, { recursive: true });
    writeFileSync(join(deep, 'bottom.txt'), 'bottom\n');
    mkdirSync(join(root, 'bulk'));
    for (let i = 0; i < BULK; i++) writeFileSync(join(root, 'bulk', `f${String(i).padStart(5, '0')}.txt`), '');

    app = await launchApp();
    await app.driver.findElement(By.xpath("//button[normalize-space()='Open folder…']")).click();
    await chooseFolder(project.root);
    await waitStatus(/^Opened /);
  });
  after(async () => {
    await app?.quit();
    project?.remove();
    if (outside) rmSync(outside, { recursive: true, force: true });
  });

  it('lists what the rules list, stops at 8000 entries, and leaves links out', async () => {
    const listing = await app.invoke('read_tree', { root: project.root });
    assert.ok(listing.ok, listing.error);
    const paths = listing.value.map((e) => e.path);
    assert.equal(paths.length, 8000);
    for (const name of [...SCRIPTED, LONG_NAME, 'bad-\uFFFD.txt', 'pipe', 'page.html', 'huge.txt']) {
      assert.ok(paths.includes(name), `${JSON.stringify(name)} listed`);
    }
    for (const link of ['loop-a', 'loop-b', 'out-dir', 'out-file.txt']) assert.ok(!paths.includes(link), `${link} not listed`);
    assert.ok(!paths.some((p) => p.includes('secret')));
    const shown = await app.driver.executeScript(`return [...document.querySelectorAll('.tree-row .nm')].map((e) => e.textContent)`);
    for (const name of SCRIPTED) assert.ok(shown.includes(name), `${JSON.stringify(name)} shown as text`);
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#tree img, #tree script").length'), 0);
    assert.equal(await canary(), null);
    record('hostile project', 'entries listed of a project holding more than 8,001', paths.length);
  });

  it('reads the 30-deep file through the host', async () => {
    const rel = ['deep', ...Array.from({ length: DEPTH - 1 }, (_, i) => `d${i + 1}`), 'bottom.txt'].join('/');
    const read = await app.invoke('read_file', { root: project.root, relPath: rel });
    assert.deepEqual(read, { ok: true, value: 'bottom\n' });
  });

  const refusals = [
    ['binary.bin', /^Open binary\.bin failed: not a UTF-8 text file$/],
    ['huge.txt', /^Open huge\.txt failed: file too large to view \(>4 MB\)$/],
    ['pipe', /^Open pipe failed: not a regular file$/],
    ['bad-\uFFFD.txt', /^Open bad-\uFFFD\.txt failed: No such file or directory \(os error 2\)$/],
  ];
  for (const [name, expected] of refusals) {
    it(`refuses ${JSON.stringify(name)} with a readable status and stays responsive`, async () => {
      const t0 = Date.now();
      await open(name);
      const shown = await waitStatus(expected);
      await open('plain.txt');
      await waitStatus(/^plain\.txt — 2 lines$/);
      record('hostile project', `open ${name}`, `${shown} (then a file opened, ${Date.now() - t0} ms in all)`);
    });
  }

  it('shows names and contents carrying script as text, running none of it', async () => {
    for (const name of [...SCRIPTED, LONG_NAME, 'page.html']) {
      await open(name);
      // The status line shows a line feed as white space.
      const pattern = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\n/g, '\\s');
      await waitStatus(new RegExp(`^${pattern} — 2 lines$`));
    }
    const code = await app.driver.executeScript(`return document.querySelector('#center').textContent`);
    assert.match(code, /<script>window\.__canary=5<\/script>/);
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#center img, #center script").length'), 0);
    assert.equal(await canary(), null);
    record('security', 'script payloads in names and contents that ran', 0);
    await app.screenshot('hostile-project');
  });

  it('shows script in a comment body and in the plan preview as text', async () => {
    const payload = '<img src=x onerror="window.__canary=7"><script>window.__canary=8</script> [x](javascript:window.__canary=9)';
    await open('plain.txt');
    await waitStatus(/^plain\.txt — 2 lines$/);
    await (await app.driver.findElements(By.css('.cl .ln')))[0].click();
    await app.driver.findElement(By.css('.ic-body')).sendKeys(payload);
    const ground = app.driver.findElement(By.css('.ic-ground'));
    if (await ground.isSelected()) await ground.click();
    await app.driver.findElement(By.css('.ic-add')).click();
    const card = await until(async () => (await app.driver.findElements(By.css('.comment')))[0], 'the comment card');
    assert.ok((await card.getText()).includes('<img src=x onerror="window.__canary=7">'));

    await app.driver.findElement(By.id('tab-plans')).click();
    await app.driver.findElement(By.xpath("//button[normalize-space()='+ New']")).click();
    await (await until(async () => (await app.driver.findElements(By.css('button.question-confirm')))[0], 'the name question')).click();
    await until(async () => (await app.driver.findElements(By.css('textarea.plan-src'))).length === 1, 'the plan editor');
    await app.driver.executeScript(
      `const area = document.querySelector('textarea.plan-src');
       area.value = '# Plan ' + arguments[0] + '\\n\\n' + arguments[0] + '\\n';
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
      payload,
    );
    const preview = await app.driver.executeScript(`const p = document.querySelector('.plan-preview');
      return { text: p.textContent, img: p.querySelectorAll('img, script').length,
               js: [...p.querySelectorAll('a')].filter((a) => a.href.startsWith('javascript:')).length }`);
    assert.ok(preview.text.includes('<script>window.__canary=8</script>'), preview.text);
    assert.deepEqual({ img: preview.img, js: preview.js }, { img: 0, js: 0 });
    for (const a of await app.driver.findElements(By.css('.plan-preview a'))) await a.click().catch(() => {});
    assert.equal(await canary(), null);
    assert.equal(await app.driver.getCurrentUrl(), 'glimra://app/index.html');
    await app.driver.findElement(By.id('tab-files')).click();
    record('security', 'script payloads in comment bodies and plan previews that ran', 0);
  });
});
