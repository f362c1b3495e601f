// A desktop search's matches as they come: the host sends them in numbered
// pages ("search-page" events) while it searches, then answers how many it
// sent. Pages are taken in by number, so they show in listing order
// whatever order they arrive in, and pages of any other search are ignored.
import { fromWire, type SearchMatch, type SearchWire } from './textsearch';

/** One page as the host sends it; `files` as in the host's whole answer. */
export interface SearchPage {
  /** The id the page gave the search. */
  search: number;
  /** 0, 1, 2, … in listing order. */
  seq: number;
  files: SearchWire['files'];
}

export interface PageAssembly {
  /** Takes one event's page in; another search's page is ignored. */
  add(page: SearchPage): void;
  /** Resolves once the first `count` pages have been taken in and handed on. */
  complete(count: number): Promise<void>;
  /** Every match handed on so far, in listing order. */
  readonly results: readonly SearchMatch[];
}

/** Hands each page's matches to `onMatches` in page order, as soon as every page before it is in. */
export function assemblePages(search: number, onMatches: (matches: SearchMatch[]) => void): PageAssembly {
  const results: SearchMatch[] = [];
  const early = new Map<number, SearchPage>();
  let next = 0;
  let wanted = -1;
  let done: (() => void) | null = null;

  const settle = () => {
    if (done !== null && next >= wanted) {
      done();
      done = null;
    }
  };

  return {
    add(page) {
      if (page.search !== search || page.seq < next || early.has(page.seq)) return;
      early.set(page.seq, page);
      for (let ready = early.get(next); ready !== undefined; ready = early.get(next)) {
        early.delete(next);
        next += 1;
        const matches = fromWire({ files: ready.files, capped: false }).results;
        for (const m of matches) results.push(m);
        if (matches.length > 0) onMatches(matches);
      }
      settle();
    },
    complete(count) {
      wanted = count;
      return new Promise<void>((resolve) => {
        done = resolve;
        settle();
      });
    },
    results,
  };
}
