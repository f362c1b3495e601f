// Client for the Glimra knowledge service. Services differ in how they name
// things, so answers are read leniently and every hit becomes one RagHit.
import { httpRequest } from '../bridge';
import type { RagHit } from '../types';
import { bodyHead, isPresent, isSuccess, member, withoutTrailingSlashes, type HttpSend } from './shared';

/** The host is a build setting shared with the desktop host's security policy. */
export const DEFAULT_RAG_URL = `http://${__GLIMRA_RAG_HOST__}:11438`;

export interface RagAnswer {
  answer: string;
  sources: RagHit[];
}

export interface SearchOptions {
  k?: number;
  language?: string | null;
}

export interface AskOptions extends SearchOptions {
  messages?: readonly unknown[] | null;
}

/** A body that is not JSON, kept as text. */
export interface RawAnswer {
  raw: string;
}

function parseOrRaw(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    return { raw: body } satisfies RawAnswer;
  }
}

function firstText(...values: unknown[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value;
  return '';
}

function firstPresent(owner: unknown, keys: readonly string[]): unknown {
  for (const key of keys) {
    const value = member(owner, key);
    if (isPresent(value)) return value;
  }
  return undefined;
}

/** One hit in the common shape, whatever names the service used. */
export function normalizeHit(hit: unknown): RagHit {
  if (typeof hit === 'string') return { text: hit, source: '', score: null, language: '' };
  const meta = member(hit, 'metadata');
  const at = (key: string) => member(hit, key);
  // The figure is passed on as given (a distance is not turned into a
  // similarity); one that is not a finite number counts as none.
  const score = [at('score'), at('distance'), at('similarity')].find(
    (v): v is number => typeof v === 'number' && Number.isFinite(v),
  );
  return {
    text: firstText(at('text'), at('content'), at('document'), at('chunk')),
    source: firstText(at('source'), at('path'), member(meta, 'source'), member(meta, 'path')),
    score: score ?? null,
    language: firstText(at('language'), member(meta, 'language')),
  };
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  const message = member(error, 'message');
  return typeof message === 'string' && message !== '' ? message : JSON.stringify(error);
}

/** Left out of the body entirely when not given. */
function given<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

export class RagClient {
  readonly base: string;
  private readonly send: HttpSend;

  constructor(base: string = DEFAULT_RAG_URL, send: HttpSend = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.send = send;
  }

  async stats(): Promise<unknown> {
    const response = await this.send({ method: 'GET', url: `${this.base}/v1/stats` });
    if (!isSuccess(response.status)) throw new Error(`RAG stats HTTP ${response.status}`);
    return parseOrRaw(String(response.body ?? ''));
  }

  private async postText(path: string, payload: object): Promise<string> {
    // JSON.stringify drops the members left undefined.
    const response = await this.send({ method: 'POST', url: this.base + path, body: JSON.stringify(payload) });
    const body = String(response.body ?? '');
    if (!isSuccess(response.status)) throw new Error(`RAG ${path} -> HTTP ${response.status}: ${bodyHead(body)}`);
    return body;
  }

  async _post(path: string, payload: object): Promise<unknown> {
    return parseOrRaw(await this.postText(path, payload));
  }

  /**
   * The best hits for a query. An answer that is not JSON (a proxy's error
   * page) or that carries an `error` is a failure, not an empty result.
   */
  async search(query: string, options: SearchOptions = {}): Promise<RagHit[]> {
    const { k = 5, language } = options;
    const path = '/v1/search';
    const body = await this.postText(path, { query, k, language: given(language) });
    let answer: unknown;
    try {
      answer = JSON.parse(body);
    } catch {
      throw new Error(`RAG ${path} -> the answer is not JSON: ${bodyHead(body)}`);
    }
    const error = member(answer, 'error');
    if (!Array.isArray(answer) && isPresent(error)) throw new Error(`RAG ${path} error: ${errorText(error)}`);
    const hits = firstPresent(answer, ['results', 'hits', 'matches']) ?? answer;
    return Array.isArray(hits) ? hits.map(normalizeHit) : [];
  }

  async ask(query: string, options: AskOptions = {}): Promise<RagAnswer> {
    const { k = 6, language, messages } = options;
    const reply = await this._post('/v1/ask', {
      query,
      k,
      language: given(language),
      stream: false,
      messages: given(messages),
    });
    const answer = firstText(member(reply, 'answer'), member(reply, 'response'), member(reply, 'text'));
    const sources = firstPresent(reply, ['sources', 'context']);
    if (sources === undefined) return { answer, sources: [] };
    if (!Array.isArray(sources)) throw new Error('RAG /v1/ask -> answer sources are not a list');
    return { answer, sources: sources.map(normalizeHit) };
  }
}
