// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_HITS, DEFAULT_STATS, startRagService, type RagService } from '../../../e2e/peers/rag-service.mjs';
import type { RagHit } from '../types';
import { DEFAULT_RAG_URL, normalizeHit, RagClient } from './rag';
import { TRANSPORTS, type Transport } from './testing';

const hit = (text: string, source = '', score: number | null = null, language = ''): RagHit => ({ text, source, score, language });

describe('normalizeHit', () => {
  it.each<[string, unknown, RagHit]>([
    ['a bare text', 'just text', hit('just text')],
    ['the plain names', { text: 't', source: 's', score: 0.5, language: 'php' }, hit('t', 's', 0.5, 'php')],
    [
      'content, metadata source and language, distance',
      { content: 'c', metadata: { source: 'docs/a.md', language: 'python' }, distance: 0.2 },
      hit('c', 'docs/a.md', 0.2, 'python'),
    ],
    ['document, path, similarity', { document: 'd', path: 'p.md', similarity: 0.9 }, hit('d', 'p.md', 0.9)],
    ['chunk and metadata path', { chunk: 'k', metadata: { path: 'm/p.py' } }, hit('k', 'm/p.py')],
    ['text before content', { text: 't', content: 'c', document: 'd', chunk: 'k' }, hit('t')],
    ['an empty text skipped for content', { text: '', content: 'c' }, hit('c')],
    ['source before path before metadata', { source: 's', path: 'p', metadata: { source: 'ms', path: 'mp' } }, hit('', 's')],
    ['an empty source skipped for path', { source: '', path: 'p' }, hit('', 'p')],
    ['metadata source before metadata path', { metadata: { source: 'ms', path: 'mp' } }, hit('', 'ms')],
    ['score 0 kept over a distance', { score: 0, distance: 0.7 }, hit('', '', 0)],
    ['a null score skipped for the distance', { score: null, distance: 0.7, similarity: 0.1 }, hit('', '', 0.7)],
    ['a distance of 0 kept over similarity', { distance: 0, similarity: 0.3 }, hit('', '', 0)],
    ['own language before metadata language', { language: 'ruby', metadata: { language: 'php' } }, hit('', '', null, 'ruby')],
    ['an empty object', {}, hit('')],
    ['a non-text text ignored', { text: 42, content: 'c' }, hit('c')],
    ['a score that is not a number skipped', { score: 'high', distance: 0.4 }, hit('', '', 0.4)],
    ['no finite number at all', { score: 'NaN', distance: {}, similarity: true }, hit('')],
  ])('maps %s', (_name, input, expected) => {
    expect(normalizeHit(input)).toStrictEqual(expected);
    expect(Object.keys(normalizeHit(input))).toEqual(['text', 'source', 'score', 'language']);
  });
});

describe('RagClient fields', () => {
  it('defaults to the knowledge-service host of the build on port 11438', () => {
    expect(DEFAULT_RAG_URL).toBe(`http://${__GLIMRA_RAG_HOST__}:11438`);
    expect(new RagClient().base).toBe(DEFAULT_RAG_URL);
  });

  it.each(['http://h:1', 'http://h:1/', 'http://h:1///'])('strips trailing slashes from %s', (base) => {
    expect(new RagClient(base).base).toBe('http://h:1');
  });
});

describe.each(TRANSPORTS.map((make) => [make().name, make] as const))('RagClient over the %s', (_name, makeTransport) => {
  let rag: RagService;
  let transport: Transport;
  const client = (base = rag.url) => new RagClient(base, transport.send);
  const last = () => rag.requests[rag.requests.length - 1];
  const normalisedDefaults = DEFAULT_HITS.map(normalizeHit);

  beforeAll(async () => {
    rag = await startRagService();
  });
  afterAll(() => rag.close());
  beforeEach(() => {
    rag.reset();
    transport = makeTransport();
  });

  describe('search', () => {
    it.each<[string, Parameters<RagClient['search']>[1], string]>([
      ['only query and k 5 by default', undefined, '{"query":"unbounded select","k":5}'],
      ['the language when given', { language: 'python' }, '{"query":"unbounded select","k":5,"language":"python"}'],
      ['the k given', { k: 2, language: null }, '{"query":"unbounded select","k":2}'],
    ])('sends %s', async (_n, options, body) => {
      await client().search('unbounded select', options);
      expect(last()).toMatchObject({ method: 'POST', path: '/v1/search', body });
      expect(last().headers['content-type']).toBe('application/json');
    });

    it('posts to the origin without the trailing slashes', async () => {
      await client(`${rag.url}///`).search('q');
      expect(rag.requests.map((r) => r.path)).toEqual(['/v1/search']);
    });

    it.each(['results', 'hits', 'matches', 'list'] as const)('normalises hits answered as %s', async (searchShape) => {
      rag.configure({ searchShape });
      await expect(client().search('q')).resolves.toStrictEqual(normalisedDefaults);
    });

    it('turns the mixed default hits into the common shape', async () => {
      await expect(client().search('q', { k: 5 })).resolves.toStrictEqual([
        hit('Bound every select: User().select().limit(50).', 'docs/orm/select.md', 0.91, 'python'),
        hit('Validate request.params before assigning to a model.', 'docs/routes/validation.md', 0.2, 'python'),
        hit('Never store passwords in the clear; use hash_password().', 'docs/security/passwords.md', 0.77),
        hit('paginate(query, page, per_page)', 'examples/pagination.py', 0, 'python'),
        hit('Routes are registered with @get and @post decorators.'),
      ]);
    });

    it.each<[string, unknown, RagHit[]]>([
      ['a bare list of texts', ['a', 'b'], [hit('a'), hit('b')]],
      ['results as a text, even beside a hits list', { results: 'none', hits: ['x'] }, []],
      ['an empty results list before hits', { results: [], hits: ['x'] }, []],
      ['a null results member skipped', { results: null, hits: ['x'] }, [hit('x')]],
      ['an object without hit members', { took_ms: 3 }, []],
      ['JSON null', null, []],
    ])('reads %s', async (_n, json, expected) => {
      rag.configure({ answers: { '/v1/search': { json } } });
      await expect(client().search('q')).resolves.toStrictEqual(expected);
    });

    it.each<[string, { json: unknown } | { body: string; contentType: string }, string]>([
      ['an answer that is not JSON', { body: '<html><h1>502 Bad Gateway</h1></html>', contentType: 'text/html' }, 'RAG /v1/search -> the answer is not JSON: <html><h1>502 Bad Gateway</h1></html>'],
      ['an error text', { json: { error: 'index not loaded' } }, 'RAG /v1/search error: index not loaded'],
      ['an error object beside hits', { json: { error: { code: 5, message: 'stale index' }, results: [] } }, 'RAG /v1/search error: stale index'],
      ['an error object without a message', { json: { error: { code: 5 } } }, 'RAG /v1/search error: {"code":5}'],
    ])('fails on %s', async (_n, answer, message) => {
      rag.configure({ answers: { '/v1/search': answer } });
      await expect(client().search('q')).rejects.toThrow(new Error(message));
    });

    it('fails on a status outside 2xx with the start of the body', async () => {
      const body = `index not built: ${'x'.repeat(400)}`;
      rag.configure({ answers: { '/v1/search': { status: 404, body } } });
      await expect(client().search('q')).rejects.toThrow(new Error(`RAG /v1/search -> HTTP 404: ${body.slice(0, 200)}`));
    });
  });

  describe('stats', () => {
    it('gets the statistics with no body', async () => {
      await expect(client().stats()).resolves.toEqual(DEFAULT_STATS);
      expect(last()).toMatchObject({ method: 'GET', path: '/v1/stats', body: '' });
    });

    it('wraps a body that is not JSON', async () => {
      rag.configure({ answers: { '/v1/stats': { status: 200, body: 'ok', contentType: 'text/plain' } } });
      await expect(client().stats()).resolves.toEqual({ raw: 'ok' });
    });

    it('fails on a status outside 2xx with the status only', async () => {
      rag.configure({ answers: { '/v1/stats': { status: 503, body: 'warming up' } } });
      await expect(client().stats()).rejects.toThrow(new Error('RAG stats HTTP 503'));
    });
  });

  describe('ask', () => {
    it.each<[string, Parameters<RagClient['ask']>[1], string]>([
      ['query, k 6 and stream false by default', undefined, '{"query":"why?","k":6,"stream":false}'],
      [
        'every member in order when given',
        { k: 2, language: 'php', messages: [{ role: 'user', content: 'hi' }] },
        '{"query":"why?","k":2,"language":"php","stream":false,"messages":[{"role":"user","content":"hi"}]}',
      ],
    ])('sends %s', async (_n, options, body) => {
      await client().ask('why?', options);
      expect(last()).toMatchObject({ method: 'POST', path: '/v1/ask', body });
    });

    it.each<[string, Parameters<RagService['configure']>[0]]>([
      ['answer and sources', {}],
      ['response and context', { askShape: 'response', sourcesKey: 'context' }],
      ['text and sources', { askShape: 'text' }],
    ])('reads %s', async (_n, shape) => {
      rag.configure(shape);
      await expect(client().ask('q', { k: 2 })).resolves.toStrictEqual({
        answer: 'Add .limit() to the select and paginate the route.',
        sources: normalisedDefaults.slice(0, 2),
      });
    });

    it.each<[string, unknown, unknown]>([
      ['a response and a context of one text', { response: 'r', context: ['a'] }, { answer: 'r', sources: [hit('a')] }],
      ['the first non-empty answer text', { answer: '', response: 7, text: 't' }, { answer: 't', sources: [] }],
      ['empty sources before context', { answer: 'a', sources: [], context: ['c'] }, { answer: 'a', sources: [] }],
      ['nothing usable', { model: 'm' }, { answer: '', sources: [] }],
    ])('reads %s', async (_n, json, expected) => {
      rag.configure({ answers: { '/v1/ask': { json } } });
      await expect(client().ask('q')).resolves.toStrictEqual(expected);
    });

    it('gives an empty answer for a body that is not JSON', async () => {
      rag.configure({ answers: { '/v1/ask': { body: 'thinking…', contentType: 'text/plain' } } });
      await expect(client().ask('q')).resolves.toStrictEqual({ answer: '', sources: [] });
    });

    it('fails when the sources are present but not a list', async () => {
      rag.configure({ answers: { '/v1/ask': { json: { answer: 'a', sources: 'docs' } } } });
      await expect(client().ask('q')).rejects.toThrow();
    });

    it('fails on a status outside 2xx', async () => {
      rag.configure({ answers: { '/v1/ask': { status: 500, body: 'boom' } } });
      await expect(client().ask('q')).rejects.toThrow(new Error('RAG /v1/ask -> HTTP 500: boom'));
    });
  });

  it('_post wraps a body that is not JSON', async () => {
    rag.configure({ answers: { '/v1/anything': { body: '<html>', contentType: 'text/html' } } });
    await expect(client()._post('/v1/anything', { a: undefined, b: 1 })).resolves.toEqual({ raw: '<html>' });
    expect(last().body).toBe('{"b":1}');
  });
});

describe('RagClient through the desktop bridge', () => {
  it('hands http_request no headers of its own, and no body for stats', async () => {
    const rag = await startRagService();
    try {
      const transport = TRANSPORTS[1]();
      const client = new RagClient(rag.url, transport.send);
      await client.stats();
      await client.search('q', { language: 'python' });
      expect(transport.invoked).toEqual([
        { method: 'GET', url: `${rag.url}/v1/stats`, body: null, headers: {} },
        { method: 'POST', url: `${rag.url}/v1/search`, body: '{"query":"q","k":5,"language":"python"}', headers: {} },
      ]);
    } finally {
      await rag.close();
    }
  });
});
