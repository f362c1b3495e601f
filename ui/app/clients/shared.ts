// Small pieces both network clients need.
import type { HttpRequest } from '../bridge';
import type { HttpResult } from '../types';

/** The bridge's `httpRequest`, or anything that answers the same way. */
export type HttpSend = (request: HttpRequest) => Promise<HttpResult>;

export type JsonObject = { [key: string]: unknown };

export function isRecord(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Object members of anything: a non-object has none. Lists count as objects. */
export function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as JsonObject)[key] : undefined;
}

/** null, false, 0 and "" count as absent; empty lists and objects are present. */
export function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== '';
}

export function withoutTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

/** The first `limit` characters (code points, so no half surrogate pair), read lazily. */
export function bodyHead(body: string, limit = 200): string {
  let out = '';
  let count = 0;
  for (const ch of body) {
    if (count === limit) break;
    out += ch;
    count += 1;
  }
  return out;
}

export function isSuccess(status: number): boolean {
  return status >= 200 && status < 300;
}
