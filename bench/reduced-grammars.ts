// Grammars for highlight.js and Prism cut down to the token kinds the code
// view's highlighter knows (comment, string, keyword, number, call; a JSON
// key), with its keyword lists and its rules for where a number or a call
// starts, and nothing nested. With them the references mark about as many
// spans as ours, so a ratio compares the same work rather than the depth of
// the grammars. The highlighter bench checks the span counts.

import type { HLJSApi, Language, Mode } from 'highlight.js';
import { KEYWORDS } from '../ui/app/highlight';

type PrismGrammar = import('prismjs').Grammar;

// A digit that does not continue a name, and what may follow it.
const NUMBER = /(?<![A-Za-z0-9_])\d[0-9a-fA-FxX_.]*/;
// A name followed at once by "(": a keyword is not a call.
const call = (keywords: readonly string[]): RegExp =>
  new RegExp(`(?<![\\w$@])(?!(?:${keywords.map(escapeRegex).join('|')})\\()[A-Za-z_$@][\\w$]*(?=\\()`);
const keywordRe = (keywords: readonly string[]): RegExp =>
  new RegExp(`(?<![\\w$@])(?:${keywords.map(escapeRegex).join('|')})(?![\\w$])`);

function escapeRegex(s: string): string {
  return s.replace(/[$.*+?^()[\]{}|\\]/g, '\\$&');
}

// Strings end at the end of their line when unclosed, as ours do.
const DOUBLE = /"(?:\\.|[^\\"\n])*"?/;
const SINGLE = /'(?:\\.|[^\\'\n])*'?/;
const TEMPLATE = /`(?:\\[\s\S]|[^\\`])*`?/;

// JSON: ours marks numbers and the literals wherever they stand at a word
// boundary, inside keys and string values too (the one place it nests), and
// a string only as a value, after a colon.
const JSON_NUMBER = /-?\b\d+(?:\.\d+)?\b/;
const JSON_LITERAL = /\b(?:true|false|null)\b/;
const jsonInside: PrismGrammar = { number: JSON_NUMBER, keyword: JSON_LITERAL };

export function prismGrammars(): Record<'typescript' | 'python' | 'json', PrismGrammar> {
  const ts = KEYWORDS.typescript;
  const py = KEYWORDS.python;
  return {
    typescript: {
      comment: { pattern: /\/\/.*|\/\*[\s\S]*?(?:\*\/|$(?![\s\S]))/, greedy: true },
      string: { pattern: new RegExp(`${TEMPLATE.source}|${DOUBLE.source}|${SINGLE.source}`), greedy: true },
      keyword: keywordRe(ts),
      function: call(ts),
      number: NUMBER,
    },
    python: {
      comment: { pattern: /#.*/, greedy: true },
      string: {
        pattern: new RegExp(`"""[\\s\\S]*?(?:"""|$(?![\\s\\S]))|'''[\\s\\S]*?(?:'''|$(?![\\s\\S]))|${DOUBLE.source}|${SINGLE.source}`),
        greedy: true,
      },
      keyword: keywordRe(py),
      function: call(py),
      number: NUMBER,
    },
    json: {
      property: { pattern: /"(?:\\.|[^\\"\n])*"(?=\s*:)/, greedy: true, inside: jsonInside },
      string: { pattern: /(:\s*)"(?:\\.|[^\\"\n])*"/, lookbehind: true, greedy: true, inside: jsonInside },
      ...jsonInside,
    },
  };
}

function hljsLanguage(keywords: readonly string[], strings: Mode[], comments: Mode[]): Language {
  return {
    name: 'reduced',
    keywords: { $pattern: /[A-Za-z_$@][\w$]*/, keyword: [...keywords] },
    contains: [
      ...comments,
      ...strings,
      { scope: 'number', match: NUMBER },
      { scope: 'title', match: call(keywords) },
    ],
  };
}

const escapeMode: Mode = { match: /\\[\s\S]/ };

/** Registers "typescript-reduced", "python-reduced" and "json-reduced" with `hljs`. */
export function registerReducedHljs(hljs: HLJSApi): void {
  hljs.registerLanguage('typescript-reduced', () =>
    hljsLanguage(
      KEYWORDS.typescript,
      [
        { scope: 'string', begin: /`/, end: /`/, contains: [escapeMode] },
        { scope: 'string', begin: /"/, end: /"|$/, contains: [escapeMode] },
        { scope: 'string', begin: /'/, end: /'|$/, contains: [escapeMode] },
      ],
      [
        { scope: 'comment', begin: /\/\//, end: /$/ },
        { scope: 'comment', begin: /\/\*/, end: /\*\// },
      ],
    ),
  );
  hljs.registerLanguage('python-reduced', () =>
    hljsLanguage(
      KEYWORDS.python,
      [
        { scope: 'string', begin: /"""/, end: /"""/ },
        { scope: 'string', begin: /'''/, end: /'''/ },
        { scope: 'string', begin: /"/, end: /"|$/, contains: [escapeMode] },
        { scope: 'string', begin: /'/, end: /'|$/, contains: [escapeMode] },
      ],
      [{ scope: 'comment', begin: /#/, end: /$/ }],
    ),
  );
  const jsonInHljs: Mode[] = [
    { scope: 'number', match: JSON_NUMBER },
    { scope: 'literal', match: JSON_LITERAL },
  ];
  hljs.registerLanguage('json-reduced', () => ({
    name: 'json-reduced',
    contains: [
      { scope: 'attr', begin: /"(?=(?:\\.|[^\\"\n])*"\s*:)/, end: /"/, contains: [escapeMode, ...jsonInHljs] },
      { scope: 'string', begin: /(?<=:\s*)"/, end: /"|$/, contains: [escapeMode, ...jsonInHljs] },
      ...jsonInHljs,
    ],
  }));
}

/** How many spans a highlighter's markup holds. */
export function spanCount(markup: string): number {
  let n = 0;
  for (let at = markup.indexOf('<span'); at >= 0; at = markup.indexOf('<span', at + 5)) n++;
  return n;
}
