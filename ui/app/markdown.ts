// The small Markdown subset of the plan preview: fences, headings h1–h4, flat
// lists, paragraphs, bold and inline code. Re-run on every keystroke, so each
// line is handled with index scans rather than backtracking patterns.

import { isSpace } from './text';

function escapeHtml(text: string): string {
  return text.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}


function skipSpace(s: string, i: number): number {
  while (i < s.length && isSpace(s.charCodeAt(i))) i++;
  return i;
}

/** `**x**` → strong, shortest match, at least one character inside. */
function strongRuns(s: string): string {
  let i = s.indexOf('**');
  if (i < 0) return s;
  let out = '';
  let last = 0;
  while (i >= 0) {
    // No later pair means no later opening can close either.
    const j = s.indexOf('**', i + 3);
    if (j < 0) break;
    out += s.slice(last, i) + '<strong>' + s.slice(i + 2, j) + '</strong>';
    last = j + 2;
    i = s.indexOf('**', last);
  }
  return out + s.slice(last);
}

/** `` `x` `` → code, one or more non-backtick characters inside. */
function codeRuns(s: string): string {
  let i = s.indexOf('`');
  if (i < 0) return s;
  let out = '';
  let last = 0;
  while (i >= 0) {
    const j = s.indexOf('`', i + 1);
    if (j < 0) break;
    if (j === i + 1) {
      i = j;
      continue;
    }
    out += s.slice(last, i) + '<code>' + s.slice(i + 1, j) + '</code>';
    last = j + 1;
    i = s.indexOf('`', last);
  }
  return out + s.slice(last);
}

/** Heading level 1–4 and where its text starts, or null. */
function heading(line: string): { level: number; text: number } | null {
  let i = 0;
  while (i < line.length && i < 5 && line.charCodeAt(i) === 35) i++;
  if (i === 0 || i > 4 || !isSpace(line.charCodeAt(i))) return null;
  return { level: i, text: skipSpace(line, i) };
}

/** Where the text of a list item starts ("-", "*" or "12." then whitespace), or -1. */
function listItem(line: string): number {
  let i = skipSpace(line, 0);
  const c = line.charCodeAt(i);
  if (c === 45 || c === 42) i++;
  else {
    const digits = i;
    while (i < line.length && line.charCodeAt(i) >= 48 && line.charCodeAt(i) <= 57) i++;
    if (i === digits || line.charCodeAt(i) !== 46) return -1;
    i++;
  }
  return isSpace(line.charCodeAt(i)) ? skipSpace(line, i) : -1;
}

/** Renders a plan's Markdown source as preview markup. */
export function renderMarkdown(text: string): string {
  const source = typeof text === 'string' ? text : text == null ? '' : String(text);
  const out: string[] = [];
  let inFence = false;
  let inList = false;

  for (const raw of escapeHtml(source).split(/\r?\n/)) {
    if (raw.startsWith('```')) {
      out.push(inFence ? '</code></pre>' : '<pre><code>');
      inFence = !inFence;
      continue;
    }
    if (inFence) {
      out.push(raw);
      continue;
    }

    const line = codeRuns(strongRuns(raw));
    const h = heading(line);
    if (h) {
      if (inList) out.push('</ul>');
      inList = false;
      out.push(`<h${h.level}>${line.slice(h.text)}</h${h.level}>`);
      continue;
    }
    const item = listItem(line);
    if (item >= 0) {
      if (!inList) out.push('<ul>');
      inList = true;
      out.push(`<li>${line.slice(item)}</li>`);
      continue;
    }
    if (inList) out.push('</ul>');
    inList = false;
    out.push(skipSpace(line, 0) === line.length ? '' : `<p>${line}</p>`);
  }

  if (inList) out.push('</ul>');
  if (inFence) out.push('</code></pre>');
  return out.join('\n');
}
