// A fake Glimra knowledge service: GET /v1/stats, POST /v1/search and
// POST /v1/ask. Its hits use every member naming clients must accept, and
// the wrapping of its answers can be switched between the known shapes.
//
//   const rag = await startRagService({ searchShape: 'matches' });
//   rag.configure({ answers: { '/v1/search': { status: 404, body: 'no index' } } });
//   rag.requests   // every HTTP request: { method, path, headers, body }
//   await rag.close();
import { rawAnswer, serve } from './serve.mjs';

export const DEFAULT_STATS = Object.freeze({ documents: 128, chunks: 2048, languages: ['python', 'php', 'ruby', 'nodejs', 'js'] });

/** One hit per naming convention, best first. */
export const DEFAULT_HITS = Object.freeze([
  { text: 'Bound every select: User().select().limit(50).', source: 'docs/orm/select.md', score: 0.91, language: 'python' },
  {
    content: 'Validate request.params before assigning to a model.',
    metadata: { source: 'docs/routes/validation.md', language: 'python' },
    distance: 0.2,
  },
  { document: 'Never store passwords in the clear; use hash_password().', path: 'docs/security/passwords.md', similarity: 0.77 },
  { chunk: 'paginate(query, page, per_page)', metadata: { path: 'examples/pagination.py', language: 'python' }, score: 0 },
  'Routes are registered with @get and @post decorators.',
]);

export const SEARCH_SHAPES = Object.freeze(['results', 'hits', 'matches', 'list', 'text']);
export const ASK_SHAPES = Object.freeze(['answer', 'response', 'text']);

function defaults() {
  return {
    stats: DEFAULT_STATS,
    hits: DEFAULT_HITS,
    searchShape: 'results',
    askShape: 'answer',
    sourcesKey: 'sources',
    answerText: 'Add .limit() to the select and paginate the route.',
    answers: {},
  };
}

function json(value) {
  return { status: 200, body: JSON.stringify(value), contentType: 'application/json' };
}

export async function startRagService(options = {}) {
  let config = { ...defaults(), ...options };

  function search(body) {
    const hits = config.hits.slice(0, typeof body.k === 'number' ? body.k : undefined);
    switch (config.searchShape) {
      case 'list':
        return json(hits);
      case 'text':
        return { status: 200, body: hits.map((h) => (typeof h === 'string' ? h : JSON.stringify(h))).join('\n'), contentType: 'text/plain' };
      default:
        return json({ [config.searchShape]: hits, took_ms: 3 });
    }
  }

  function ask(body) {
    const sources = config.hits.slice(0, typeof body.k === 'number' ? body.k : undefined);
    return json({ [config.askShape]: config.answerText, [config.sourcesKey]: sources, model: 'fake' });
  }

  const routes = {
    'GET /v1/stats': () => json(config.stats),
    'POST /v1/search': search,
    'POST /v1/ask': ask,
  };

  const peer = await serve((request) => {
    let body = {};
    if (request.method === 'POST') {
      try {
        body = JSON.parse(request.body);
      } catch {
        return rawAnswer({ status: 400, json: { detail: 'body is not JSON' } });
      }
    }
    const override = config.answers[request.path];
    if (override !== undefined) return rawAnswer(typeof override === 'function' ? override(body, request) : override);
    const route = routes[`${request.method} ${request.path}`];
    return route ? route(body) : { status: 404, body: 'not found', contentType: 'text/plain' };
  }, options.port);

  return {
    ...peer,
    /** Merges options over the current ones; `answers` is merged key by key. */
    configure(patch) {
      config = { ...config, ...patch, answers: { ...config.answers, ...(patch.answers ?? {}) } };
    },
    /** Back to the options given at start, with no requests recorded. */
    reset() {
      config = { ...defaults(), ...options };
      peer.requests.length = 0;
    },
  };
}
