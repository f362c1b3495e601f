// Search across the project: the query and its options, the last answer,
// and opening a result. The host searches a folder on the desktop, the page
// itself in the browser and for the demo project.
import { batch, signal, type Signal } from '../../runtime/signals';
import type { Bridge } from '../bridge';
import { DEMO_FILES, demoPlaceholder } from '../demo';
import type { AppModule } from '../state';
import { searchFiles, type SearchAnswer, type SearchMatch } from '../textsearch';
import { MAX_SHOWN_LINES, openAt } from './navigate';
import { messageOf } from './workspace';

export interface SearchModule {
  readonly query: Signal<string>;
  readonly caseSensitive: Signal<boolean>;
  readonly regex: Signal<boolean>;
  /**
   * The last search's answer; null before the first and after clearing.
   * While a search runs and has found lines, the lines so far (`capped`
   * false): each page of them appends to the same `results` array.
   */
  readonly answer: Signal<SearchAnswer | null>;
  /** The query the answer belongs to. */
  readonly answered: Signal<string>;
  /** Why the last search failed; "" otherwise. */
  readonly error: Signal<string>;
  readonly running: Signal<boolean>;
  run(): Promise<void>;
  open(match: SearchMatch): Promise<boolean>;
}

export type SearchBridge = Pick<Bridge, 'searchText'>;

export function createSearch(app: AppModule, bridge: SearchBridge): SearchModule {
  const query = signal('', 'search.query');
  const caseSensitive = signal(false, 'search.caseSensitive');
  const regex = signal(false, 'search.regex');
  const answer = signal<SearchAnswer | null>(null, 'search.answer');
  const answered = signal('', 'search.answered');
  const error = signal('', 'search.error');
  const running = signal(false, 'search.running');
  // Only the latest search, in the folder still open, may write its answer;
  // the one it replaced is stopped.
  let latest = 0;
  let inFlight: AbortController | null = null;
  const session = () => app.sessions.current();
  // Another folder's results are no results of this one.
  app.sessions.onBegin(() => {
    latest += 1;
    inFlight?.abort();
    inFlight = null;
    batch(() => {
      answer.value = null;
      answered.value = '';
      error.value = '';
      running.value = false;
    });
  });

  function searchDemo(
    text: string,
    options: { caseSensitive: boolean; regex: boolean },
    onMatches: (matches: SearchMatch[]) => void,
  ): Promise<SearchAnswer> {
    const paths = app.tree.peek().filter((e) => e.isFile).map((e) => e.path);
    return searchFiles(paths, async (p) => DEMO_FILES[p] ?? demoPlaceholder(p), text, options, undefined, onMatches);
  }

  async function run(): Promise<void> {
    const text = query.peek();
    const ref = app.rootRef.peek();
    const id = ++latest;
    const started = session();
    inFlight?.abort();
    const controller = new AbortController();
    inFlight = controller;
    if (text === '' || ref === null) {
      batch(() => {
        answer.value = null;
        answered.value = text;
        error.value = ref === null && text !== '' ? 'Open a folder to search it.' : '';
        running.value = false;
      });
      return;
    }
    const options = { caseSensitive: caseSensitive.peek(), regex: regex.peek() };
    running.value = true;
    // The lines found so far, shown as they come: the first page paints
    // while the rest of a large search is still on its way.
    const found: SearchMatch[] = [];
    const onMatches = (matches: SearchMatch[]) => {
      if (id !== latest || !app.sessions.isCurrent(started)) return;
      for (const m of matches) found.push(m);
      batch(() => {
        answer.value = { results: found, capped: false };
        answered.value = text;
        error.value = '';
      });
    };
    try {
      const result =
        ref.root === ''
          ? await searchDemo(text, options, onMatches)
          : await bridge.searchText(ref.root, text, options, controller.signal, onMatches);
      if (id !== latest || !app.sessions.isCurrent(started)) return;
      // The same lines as shown: keep their array, so nothing is built again.
      const same = found.length > 0 && found.length === result.results.length;
      batch(() => {
        answer.value = same ? { results: found, capped: result.capped } : result;
        answered.value = text;
        error.value = '';
      });
    } catch (failure) {
      if (id !== latest) return;
      console.error('Search failed', failure);
      batch(() => {
        answer.value = null;
        answered.value = text;
        error.value = messageOf(failure);
      });
    } finally {
      if (id === latest) {
        running.value = false;
        inFlight = null;
      }
    }
  }

  async function open(match: SearchMatch): Promise<boolean> {
    if (match.line > MAX_SHOWN_LINES) {
      // The code view shows no row to select there.
      const opened = await openAt(app, match.path);
      if (opened) app.statusMsg.value = `Line ${match.line} is beyond the ${MAX_SHOWN_LINES.toLocaleString('en-US')} lines shown`;
      return opened;
    }
    return openAt(app, match.path, { start: match.line, end: match.line });
  }

  return Object.freeze({ query, caseSensitive, regex, answer, answered, error, running, run, open });
}

/** Groups consecutive matches of one file, keeping the answer's order. */
export function groupByFile(results: readonly SearchMatch[]): { path: string; matches: SearchMatch[] }[] {
  const groups: { path: string; matches: SearchMatch[] }[] = [];
  for (const match of results) {
    const last = groups[groups.length - 1];
    if (last && last.path === match.path) last.matches.push(match);
    else groups.push({ path: match.path, matches: [match] });
  }
  return groups;
}
