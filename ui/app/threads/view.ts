// What a comment card shows of its thread: the state chip, the replies
// (author, time, status, body as text) and the reviewer's reply box with
// Resolve or Reopen; and the list's Open / Resolved / All filter. Built with
// `html`, so a reply's markup shows as text.
import { html } from '../../runtime/html';
import { STATE_LABELS, type ThreadEntry, type ThreadState } from './records';
import type { ListFilter } from './threads';

export function stateChip(state: ThreadState, unseen: boolean): HTMLElement {
  const chip = html`<span class=${`state-chip st-${state}${unseen ? ' unseen' : ''}`} title=${
    unseen ? 'New agent reply' : 'Thread state'
  }>${STATE_LABELS[state]}</span>`;
  return chip.firstElementChild as HTMLElement;
}

function entryWhat(e: ThreadEntry): string {
  if (e.type === 'resolve') return 'resolved';
  if (e.type === 'reopen') return 'reopened';
  return e.status === 'open' ? 'replied' : STATE_LABELS[e.status as ThreadState] ?? e.status;
}

/** "2026-01-02 03:04" in the reviewer's own time; the full time in the tooltip. */
export function shortTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function threadSection(thread: readonly ThreadEntry[], state: ThreadState): DocumentFragment {
  const entries = thread.map(
    (e) => html`<div class=${`t-entry t-${e.type}`}>
      <div class="t-meta"><b class="t-author">${e.author}</b> · <span class="t-what">${entryWhat(e)}</span> · <time title=${e.at}>${shortTime(e.at)}</time></div>
      ${e.body.trim() !== '' ? html`<div class="t-body">${e.body}</div>` : null}
    </div>`,
  );
  const resolved = state === 'resolved';
  return html`${thread.length > 0 ? html`<div class="c-thread">${entries}</div>` : null}
    <div class="c-reply">
      <input class="input t-input" placeholder="Reply to the agent…" spellcheck="false" aria-label="Reply" />
      <button type="button" class="btn small t-send" title="Send the reply (Enter)">Reply</button>
      ${
        resolved
          ? html`<button type="button" class="btn small t-reopen" title="Reopen (o)">Reopen</button>`
          : html`<button type="button" class="btn small t-resolve" title="Resolve (d)">Resolve</button>`
      }
    </div>`;
}

export const FILTERS: readonly { id: ListFilter; label: string }[] = Object.freeze([
  { id: 'open', label: 'Open' },
  { id: 'resolved', label: 'Resolved' },
  { id: 'all', label: 'All' },
]);

export function filterBar(current: ListFilter): HTMLElement {
  const bar = html`<div class="c-filter" role="group" aria-label="Show comments">${FILTERS.map(
    (f) =>
      html`<button type="button" class=${`filter-btn${f.id === current ? ' on' : ''}`} data-filter=${f.id} aria-pressed=${
        f.id === current ? 'true' : 'false'
      }>${f.label}</button>`,
  )}</div>`;
  return bar.firstElementChild as HTMLElement;
}
