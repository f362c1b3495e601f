// The find bar above the code, and the marks it puts into a row's source.
// The bar owns only its own elements and keys; what a query finds and where
// the cursor goes is the code view's business, through the callbacks.
import { findCountText } from '../find';

export interface FindBarEvents {
  onQuery: (query: string, caseSensitive: boolean) => void;
  onStep: (dir: 1 | -1) => void;
  onClose: () => void;
}

export interface FindBar {
  el: HTMLElement;
  field: HTMLInputElement;
  setCount: (current: number, total: number) => void;
}

export function createFindBar(events: FindBarEvents, initial = ''): FindBar {
  const el = document.createElement('div');
  el.className = 'find-bar';
  el.setAttribute('role', 'search');
  el.setAttribute('aria-label', 'Find in the file');
  const field = document.createElement('input');
  field.className = 'input find-field';
  field.placeholder = 'Find in the file';
  field.setAttribute('aria-label', 'Find in the file');
  field.spellcheck = false;
  field.value = initial;
  const caseButton = document.createElement('button');
  caseButton.type = 'button';
  caseButton.className = 'btn small find-case';
  caseButton.textContent = 'Aa';
  caseButton.title = 'Match case';
  caseButton.setAttribute('aria-label', 'Match case');
  caseButton.setAttribute('aria-pressed', 'false');
  const count = document.createElement('span');
  count.className = 'find-count';
  count.setAttribute('aria-live', 'polite');
  const prev = document.createElement('button');
  prev.type = 'button';
  prev.className = 'btn small find-prev';
  prev.textContent = '↑';
  prev.title = 'Previous match (Shift+Enter)';
  prev.setAttribute('aria-label', 'Previous match');
  const next = document.createElement('button');
  next.type = 'button';
  next.className = 'btn small find-next';
  next.textContent = '↓';
  next.title = 'Next match (Enter)';
  next.setAttribute('aria-label', 'Next match');
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'btn small find-close';
  close.textContent = '×';
  close.title = 'Close (Esc)';
  close.setAttribute('aria-label', 'Close find');
  el.append(field, caseButton, count, prev, next, close);

  const caseSensitive = () => caseButton.getAttribute('aria-pressed') === 'true';
  const query = () => events.onQuery(field.value, caseSensitive());
  field.addEventListener('input', query);
  field.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      events.onStep(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      events.onClose();
    }
  });
  caseButton.addEventListener('click', () => {
    caseButton.setAttribute('aria-pressed', String(!caseSensitive()));
    caseButton.classList.toggle('on', caseSensitive());
    query();
    field.focus();
  });
  prev.addEventListener('click', () => events.onStep(-1));
  next.addEventListener('click', () => events.onStep(1));
  close.addEventListener('click', () => events.onClose());

  return {
    el,
    field,
    setCount: (current, total) => {
      const text = field.value === '' ? '' : findCountText(current, total);
      if (count.textContent !== text) count.textContent = text;
    },
  };
}

export interface MarkRange {
  start: number;
  end: number;
  current: boolean;
}

/**
 * Wraps each range (UTF-16 offsets into the element's text, sorted, not
 * overlapping) in a <mark>, splitting text nodes of the colouring's spans
 * where a range starts or ends inside one.
 */
export function markRanges(src: HTMLElement, ranges: readonly MarkRange[]): void {
  if (ranges.length === 0) return;
  const walker = src.ownerDocument.createTreeWalker(src, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  while (walker.nextNode()) texts.push(walker.currentNode as Text);
  let offset = 0;
  let r = 0;
  for (const text of texts) {
    const nodeStart = offset;
    const nodeEnd = offset + text.data.length;
    offset = nodeEnd;
    let node = text;
    let nodeOffset = nodeStart;
    while (r < ranges.length && ranges[r].start < nodeEnd) {
      const range = ranges[r];
      const s = Math.max(range.start, nodeOffset);
      const e = Math.min(range.end, nodeEnd);
      if (s < e) {
        const mid = s > nodeOffset ? node.splitText(s - nodeOffset) : node;
        const rest = e - s < mid.data.length ? mid.splitText(e - s) : null;
        const mark = src.ownerDocument.createElement('mark');
        mark.className = range.current ? 'find-hit current' : 'find-hit';
        mid.replaceWith(mark);
        mark.append(mid);
        if (rest === null) {
          nodeOffset = nodeEnd;
          if (range.end <= nodeEnd) r++;
          break;
        }
        node = rest;
        nodeOffset = e;
      }
      if (range.end <= nodeEnd) r++;
      else break;
    }
  }
}
