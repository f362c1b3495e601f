// The HTTP relay (N1): http_request through the bridge against the page's own
// fetch to the same local server, a small JSON exchange and a 1 MiB body.

import http from 'node:http';
import { launchApp } from './session.mjs';
import { goalRow, interleave } from './rows.mjs';

const GROUP = 'app: relay';
const BIG = 1024 * 1024;

async function startServer() {
  const big = 'x'.repeat(BIG);
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      // The page's origin is the app's own scheme: fetch needs CORS.
      const headers = { 'access-control-allow-origin': '*', 'content-type': 'application/json' };
      if (req.url === '/big') {
        res.writeHead(200, headers);
        res.end(big);
      } else {
        res.writeHead(200, headers);
        res.end(JSON.stringify({ ok: true, got: Buffer.concat(chunks).length }));
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// Each sample is the mean of `reps` exchanges in a row, timed in the page
// (whose clock may be coarse: WebKit rounds performance.now()).
// fetch sends its body as text/plain, so the browser makes no CORS preflight.
const EXCHANGE = `
  const [how, url, body, reps] = arguments;
  const t0 = performance.now();
  for (let i = 0; i < reps; i++) {
    let text;
    if (how === 'relay') {
      const r = await window.__HOST__.core.invoke('http_request', { method: body === null ? 'GET' : 'POST', url, body, headers: {} });
      text = r.body;
    } else {
      const r = await fetch(url, body === null ? {} : { method: 'POST', body });
      text = await r.text();
    }
    if (text.length === 0) throw new Error('empty answer');
  }
  return (performance.now() - t0) / reps;`;

export async function runRelayBench({ rounds, warmup }) {
  const server = await startServer();
  const app = await launchApp();
  const rows = [];
  try {
    const cases = [
      { title: 'N1 http_request round trip, small JSON body', path: '/small', body: '{"query":"routes","limit":10}', reps: 20 },
      { title: 'N1 http_request round trip, 1 MiB response body', path: '/big', body: null, reps: 5 },
    ];
    for (const c of cases) {
      const url = server.url + c.path;
      const [relay, fetched] = await interleave(
        rounds,
        warmup,
        () => app.run(EXCHANGE, 'relay', url, c.body, c.reps),
        () => app.run(EXCHANGE, 'fetch', url, c.body, c.reps),
      );
      rows.push(
        goalRow({
          group: GROUP,
          title: c.title,
          per: 'per exchange',
          ours: relay,
          reference: fetched,
          referenceLabel: 'the page\'s fetch',
          goal: 2,
        }),
      );
      process.stderr.write(`  relay: ${c.path}\n`);
    }
  } finally {
    await app.quit();
    await server.close();
  }
  return rows;
}
