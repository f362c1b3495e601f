// Shared plumbing of the fake peers: listen on 127.0.0.1 with a free port,
// record every request, answer through the peer's own handler.
import http from 'node:http';

/**
 * @param {(request: {method: string, path: string, headers: Record<string, string | string[] | undefined>, body: string}) => Promise<{status: number, body: string, contentType?: string}> | {status: number, body: string, contentType?: string}} handle
 */
export async function serve(handle, listenPort = 0) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer(async (req, res) => {
    // Open to pages in an ordinary browser too; preflights are not recorded.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Methods': 'GET, POST', 'Access-Control-Allow-Headers': '*' });
      res.end();
      return;
    }
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const request = {
      method: req.method ?? '',
      path: (req.url ?? '/').split('?')[0],
      headers: req.headers,
      body: Buffer.concat(chunks).toString('utf8'),
    };
    requests.push(request);
    let answer;
    try {
      answer = await handle(request);
    } catch (err) {
      answer = { status: 500, body: `peer failed: ${err instanceof Error ? err.message : String(err)}` };
    }
    const headers = {};
    if (answer.body !== '') headers['Content-Type'] = answer.contentType ?? 'application/json';
    res.writeHead(answer.status, headers);
    res.end(answer.body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    close: () =>
      new Promise((resolve) => {
        // Keep-alive connections would hold close() open.
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

/** A raw override as given, or a JSON body built from `json`. */
export function rawAnswer(spec) {
  const status = spec.status ?? 200;
  if ('json' in spec) return { status, body: JSON.stringify(spec.json), contentType: spec.contentType };
  return { status, body: spec.body ?? '', contentType: spec.contentType };
}
