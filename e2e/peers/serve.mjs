// Shared plumbing of the fake peers: listen on 127.0.0.1 with a free port,
// record every request, answer through the peer's own handler.
import http from 'node:http';

/**
 * An answer is {status, body, contentType?, headers?, keepOpen?}; with keepOpen
 * the body is followed by keep-alive comments and the response never ends.
 * @param {(request: {method: string, path: string, headers: Record<string, string | string[] | undefined>, body: string}) => Promise<{status: number, body: string, contentType?: string, headers?: Record<string, string>, keepOpen?: boolean}> | {status: number, body: string, contentType?: string, headers?: Record<string, string>, keepOpen?: boolean}} handle
 */
export async function serve(handle, listenPort = 0) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer(async (req, res) => {
    // Open to pages in an ordinary browser too; preflights are not recorded.
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Expose-Headers', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Methods': 'GET, POST, DELETE', 'Access-Control-Allow-Headers': '*' });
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
    const headers = { ...(answer.headers ?? {}) };
    if (answer.body !== '') headers['Content-Type'] = answer.contentType ?? 'application/json';
    res.writeHead(answer.status, headers);
    if (!answer.keepOpen) {
      res.end(answer.body);
      return;
    }
    // An event stream the server keeps open: comments until the client leaves.
    res.write(answer.body);
    const timer = setInterval(() => res.write(': keep-alive\n\n'), 50);
    res.on('close', () => clearInterval(timer));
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
  const { contentType, headers, keepOpen } = spec;
  if ('json' in spec) return { status, body: JSON.stringify(spec.json), contentType, headers, keepOpen };
  return { status, body: spec.body ?? '', contentType, headers, keepOpen };
}
