// The page in browser mode: the built page served from a local static
// server and opened in Debian's headless Chromium through chromedriver.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { Builder } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import { ROOT } from './harness.mjs';

export const PAGE_DIR = process.env.GLIMRA_PAGE_DIR ?? join(ROOT, 'build', 'ui');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Serves the built page on 127.0.0.1; unknown paths answer index.html. */
export async function servePage(dir = PAGE_DIR) {
  const server = http.createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dir, path);
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(dir, 'index.html');
      body = await readFile(file);
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

/**
 * Headless Chromium; downloads land in downloadDir when given, without
 * asking. `manyDownloads: false` keeps Chromium's default for a second
 * download from one click (held back, since headless has no one to ask).
 */
export async function launchChromium(downloadDir, { manyDownloads = true } = {}) {
  const options = new chrome.Options()
    .setChromeBinaryPath('/usr/bin/chromium')
    .addArguments(
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--window-size=1360,860',
    );
  if (downloadDir) {
    options.setUserPreferences({
      'download.default_directory': downloadDir,
      'download.prompt_for_download': false,
      ...(manyDownloads ? { 'profile.default_content_setting_values.automatic_downloads': 1 } : {}),
    });
  }
  const service = new chrome.ServiceBuilder('/usr/bin/chromedriver');
  return new Builder().forBrowser('chrome').setChromeOptions(options).setChromeService(service).build();
}
