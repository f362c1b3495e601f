// The Debian package as a user gets it: made by scripts/package.sh from the
// build tree the other tests use (cpack only, nothing compiled again),
// checked for its files, dependencies and desktop metadata, then unpacked
// into a temporary folder (never installed on the machine) and started from
// there in the real window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, launchApp, tempProject, waitFor, pageHelpers } from '../harness.mjs';

const APP_ID = 'dev.glimra.CodeViewer';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const PROGRAM = 'usr/bin/glimra-code-viewer';
// The program above answers in the terminal and, for a window, becomes this one.
const WINDOW_PROGRAM = 'usr/lib/glimra-code-viewer/glimra-code-viewer-window';
const NO_DISPLAY = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' };

const text = (cmd, args, options = {}) => execFileSync(cmd, args, { encoding: 'utf8', ...options });

describe('the Debian package', () => {
  let deb;
  let dir; // the package unpacked
  let files; // path → "mode owner" for every file the package holds
  let fields; // control fields by name
  let app;
  let project;
  let xdg;

  before(() => {
    const out = text(join(ROOT, 'scripts', 'package.sh'), [], { cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'] });
    deb = join(ROOT, out.trim().split('\n').at(-1).replace(/^package: /, ''));
    dir = mkdtempSync(join(tmpdir(), 'glimra-deb-'));
    execFileSync('dpkg-deb', ['-x', deb, dir]);
    files = new Map();
    for (const line of text('dpkg-deb', ['-c', deb]).trim().split('\n')) {
      const [mode, owner, , , , path] = line.split(/\s+/);
      if (!mode.startsWith('d')) files.set(path.replace(/^\.\//, ''), `${mode} ${owner}`);
    }
    fields = {};
    for (const name of ['Package', 'Version', 'Depends'])
      fields[name] = text('dpkg-deb', ['-f', deb, name]).trim();
  });

  after(async () => {
    await app?.quit();
    project?.remove();
    if (xdg) rmSync(xdg, { recursive: true, force: true });
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('holds the programs, the desktop entry, the metainfo, the icons and the manual page, owned by root', () => {
    const expected = new Map([
      [PROGRAM, '-rwxr-xr-x root/root'],
      [WINDOW_PROGRAM, '-rwxr-xr-x root/root'],
      [`usr/share/applications/${APP_ID}.desktop`, '-rw-r--r-- root/root'],
      [`usr/share/metainfo/${APP_ID}.metainfo.xml`, '-rw-r--r-- root/root'],
      [`usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`, '-rw-r--r-- root/root'],
      ...ICON_SIZES.map((n) => [`usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`, '-rw-r--r-- root/root']),
      ['usr/share/man/man1/glimra-code-viewer.1.gz', '-rw-r--r-- root/root'],
    ]);
    assert.deepEqual(new Map([...files].sort()), new Map([...expected].sort()));
    for (const n of ICON_SIZES) {
      const png = join(dir, `usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`);
      assert.match(text('file', ['-b', png]), new RegExp(`^PNG image data, ${n} x ${n}, 8-bit/color RGBA`), png);
    }
  });

  it('draws its icon with the same mark as the window icon', () => {
    // The window icon is drawn in code at 32 × 32; the packaged 32-px PNG,
    // rendered from the SVG, must show the same mark. Anti-aliasing alone
    // leaves an RMSE of about 0.035; a missing dot or another accent, 0.11.
    execFileSync('cmake', ['--build', join(ROOT, 'build'), '--target', 'window_icon'], { stdio: 'ignore' });
    const drawn = join(dir, 'window-icon.pam');
    writeFileSync(drawn, execFileSync(join(ROOT, 'build', 'host', 'window_icon')));
    const png = join(dir, `usr/share/icons/hicolor/32x32/apps/${APP_ID}.png`);
    const diff = spawnSync('compare', ['-metric', 'RMSE', drawn, png, 'null:'], { encoding: 'utf8' });
    const rmse = Number(diff.stderr.match(/\(([\d.e-]+)\)/)?.[1]);
    assert.ok(rmse < 0.06, `RMSE ${diff.stderr}`);
  });

  it('depends on the libraries dpkg-shlibdeps found, with their versions, and on the Mesa drivers', () => {
    const depends = fields.Depends.split(/,\s*/);
    const names = depends.map((d) => d.split(/[\s(]/)[0]);
    assert.equal(new Set(names).size, names.length, `no package twice: ${fields.Depends}`);
    assert.ok(!names.some((n) => n.endsWith('-dev')), `no development package: ${fields.Depends}`);
    for (const lib of [/^libwebkit2gtk-4\.1-0/, /^libgtk-3-0/, /^libcurl4/, /^libbrotli1/, /^libpcre2-8-0/, /^libgit2-/, /^libc6$/]) {
      const found = depends.find((d) => lib.test(d.split(/[\s(]/)[0]));
      assert.match(found ?? '', /\(>= [^)]+\)$/, `${lib} with the version dpkg-shlibdeps requires, in: ${fields.Depends}`);
    }
    for (const mesa of ['libgl1-mesa-dri', 'libegl-mesa0']) assert.ok(names.includes(mesa), `${mesa} in ${fields.Depends}`);
    assert.equal(fields.Package, 'glimra-code-viewer');
  });

  it('has a desktop entry and a metainfo that pass their validators and name what the package holds', () => {
    const entry = join(dir, `usr/share/applications/${APP_ID}.desktop`);
    const metainfo = join(dir, `usr/share/metainfo/${APP_ID}.metainfo.xml`);
    const desktopCheck = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(desktopCheck.status, 0, desktopCheck.stdout + desktopCheck.stderr);
    assert.equal(desktopCheck.stdout + desktopCheck.stderr, '', 'not even a warning');
    const appstreamCheck = spawnSync('appstreamcli', ['validate', '--no-net', '--no-color', metainfo], { encoding: 'utf8' });
    assert.equal(appstreamCheck.status, 0, appstreamCheck.stdout + appstreamCheck.stderr);

    // "Open with" on a folder starts the packaged program with that folder.
    const key = (name) => readFileSync(entry, 'utf8').match(new RegExp(`^${name}=(.*)$`, 'm'))?.[1];
    assert.equal(key('Exec'), `${PROGRAM.split('/').at(-1)} %f`);
    assert.equal(key('MimeType'), 'inode/directory;');
    assert.equal(key('Icon'), APP_ID);
    const xml = readFileSync(metainfo, 'utf8');
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
    assert.match(xml, /<screenshot type="default">[\s\S]*<image[^>]*>https:\/\/[^<]+\.png<\/image>/);
    // The newest release listed is the package's version.
    assert.equal(xml.match(/<release version="([^"]+)"/)?.[1], fields.Version);

    const page = join(dir, 'usr/share/man/man1/glimra-code-viewer.1.gz');
    const man = spawnSync('man', ['--warnings', '-l', page], { encoding: 'utf8', env: { ...process.env, MANWIDTH: '80', LC_ALL: 'C.UTF-8' } });
    assert.equal(man.stderr, '', 'the manual page renders without a warning');
    assert.match(man.stdout, /--version\s+show the name and version and exit/);
    assert.match(man.stdout, /as "Open folder…" would/);
  });

  it('unpacked, prints its help and version without a display and needs nothing from the build tree', () => {
    const program = join(dir, PROGRAM);
    const help = spawnSync(program, ['--help'], { encoding: 'utf8', env: NO_DISPLAY });
    assert.equal(help.status, 0, help.stderr);
    assert.match(help.stdout, /^Usage: glimra-code-viewer \[OPTION\]\.\.\. \[FOLDER\]\n/);
    const version = spawnSync(program, ['--version'], { encoding: 'utf8', env: NO_DISPLAY });
    assert.equal(version.status, 0, version.stderr);
    assert.equal(version.stdout, `glimra-code-viewer ${fields.Version}\n`);
    // No library path of the build's: only the system's libraries are loaded.
    for (const p of [PROGRAM, WINDOW_PROGRAM]) assert.doesNotMatch(text('readelf', ['-d', join(dir, p)]), /R(UN)?PATH/, p);
    // An agent's call loads neither the toolkit nor the web engine.
    const needed = [...text('readelf', ['-d', program]).matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]);
    assert.ok(needed.includes('libc.so.6'), needed.join(' '));
    assert.deepEqual(needed.filter((lib) => /gtk|gdk|webkit|javascriptcore|glib|curl|git2/.test(lib)), []);
  });

  it('unpacked, opens a folder named on its command line in the real window', async () => {
    project = tempProject({ 'README.md': '# Shop\n', 'src/app.py': 'print("shop")\n' });
    xdg = mkdtempSync(join(tmpdir(), 'glimra-deb-home-'));
    app = await launchApp({
      binary: join(dir, PROGRAM),
      args: [project.root],
      env: { XDG_DATA_HOME: join(xdg, 'data'), XDG_CONFIG_HOME: join(xdg, 'config'), XDG_STATE_HOME: join(xdg, 'state') },
    });
    const { row } = pageHelpers(() => app.driver);
    await waitFor(async () => (await row('README.md').isDisplayed()) && (await row('src').isDisplayed()), 'the folder in the tree');
    // The desktop ties the window to its entry by the X11 class's instance.
    const entry = readFileSync(join(dir, `usr/share/applications/${APP_ID}.desktop`), 'utf8');
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)?.[1];
    assert.match(text('xdotool', ['search', '--classname', `^${wmClass}$`]), /^\d+/);
  });
});
