// The resume strip above the review: offers to bring back a draft saved by an
// earlier run (or the review last exported into the project), and to discard
// it after one confirmation. It never blocks: the reviewer may browse first.
import { html } from '../../runtime/html';
import type { ResumeOffer } from '../actions/drafts';
import type { AppModule } from '../state';

/** "3 comments", "1 comment". */
export function commentCount(n: number): string {
  return n === 1 ? '1 comment' : `${n} comments`;
}

/** The draft's time of saving in the reviewer's own local date and time. */
export function localTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

/** The strip's sentence for an offer. */
export function offerText(offer: ResumeOffer): string {
  switch (offer.kind) {
    case 'draft':
      return (
        `Resume review — ${commentCount(offer.count)} from ${localTime(offer.savedAt)}` +
        (offer.restore.plan ? ` · unsaved plan ${offer.restore.plan.path}` : '')
      );
    case 'exported':
      return `Resume from the exported review (${commentCount(offer.count)})`;
    case 'unreadable':
      return 'The saved review draft cannot be read. It is kept until you discard it.';
  }
}

function confirmText(offer: ResumeOffer): string {
  return offer.kind === 'draft'
    ? `Discard the draft? Its ${commentCount(offer.count)} will be lost.`
    : 'Discard the unreadable draft? It will be deleted.';
}

export function renderResumeStrip(target: HTMLElement, app: AppModule): void {
  const { drafts } = app;
  const offer = drafts.offer.value;
  const confirming = drafts.confirmingDiscard.value;
  target.replaceChildren();
  if (offer === null) return;
  const resume = () => void drafts.resume();
  const discard = () => void drafts.discard();
  // Dismissing the exported review loses nothing, so it needs no confirmation.
  const askDiscard = () => (offer.kind === 'exported' ? discard() : drafts.askDiscard());
  const cancel = () => drafts.cancelDiscard();
  if (confirming) {
    target.append(html`<div class="resume-strip confirm" role="alertdialog" aria-label=${confirmText(offer)}>
      <span class="resume-text">${confirmText(offer)}</span>
      <button type="button" class="btn small danger resume-discard-confirm" @click=${discard}>Discard</button>
      <button type="button" class="btn small ghost resume-cancel" @click=${cancel}>Keep</button>
    </div>`);
    return;
  }
  const resumeButton =
    offer.kind === 'unreadable'
      ? null
      : html`<button type="button" class="btn small primary resume-resume" @click=${resume}>Resume</button>`;
  target.append(html`<div class=${`resume-strip ${offer.kind}`} role="status">
    <span class="resume-text">${offerText(offer)}</span>
    ${resumeButton}
    <button type="button" class="btn small ghost resume-discard" @click=${askDiscard}>Discard</button>
  </div>`);
}
