// The dialog for the workspace's questions ("Discard unsaved changes to …?",
// a new plan's name): one at a time, over the page. Enter agrees, Esc or
// Cancel declines; focus goes back where it was.
import { html } from '../../runtime/html';
import type { Question } from '../actions/questions';
import type { AppModule } from '../state';
import { holdModal } from './modal';

/** The modal state of each question overlay while it shows a question. */
const held = new WeakMap<HTMLElement, () => void>();

export function renderQuestion(target: HTMLElement, question: Question | null): void {
  const before = target.querySelector('.question-box');
  if (question === null) {
    if (before !== null) {
      const hadFocus = before.contains(document.activeElement);
      const release = held.get(target);
      held.delete(target);
      target.replaceChildren();
      target.hidden = true;
      release?.();
      if (hadFocus && before.contains(document.activeElement)) (document.activeElement as HTMLElement | null)?.blur?.();
    }
    return;
  }
  const field =
    question.initial === null
      ? null
      : (html`<input class="input question-field" spellcheck="false" aria-labelledby="question-text" value=${question.initial} />`.firstElementChild as HTMLInputElement);
  const agree = () => question.answer(field === null ? '' : field.value.trim() === '' ? null : field.value.trim());
  const decline = () => question.answer(null);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      decline();
    } else if (event.key === 'Enter' && (event.target as Element).tagName !== 'BUTTON') {
      event.preventDefault();
      event.stopPropagation();
      agree();
    }
  };
  const box = html`<div class="question-box" role="alertdialog" aria-modal="true" aria-labelledby="question-text" @keydown=${onKey}>
    <h2 class="question-text" id="question-text">${question.message}</h2>
    ${field}
    <div class="question-actions">
      <button type="button" class="btn small ghost question-cancel" @click=${decline}>Cancel</button>
      <button type="button" class="btn small danger question-confirm" @click=${agree}>${question.confirm}</button>
    </div>
  </div>`;
  target.replaceChildren(box);
  target.hidden = false;
  if (!held.has(target)) held.set(target, holdModal(target, target.firstElementChild as HTMLElement));
  const focus = field ?? target.querySelector<HTMLElement>('.question-confirm');
  focus?.focus();
  field?.select();
}

/** Mounts the dialog into `parent`; it follows the app's pending question. */
export function mountQuestion(parent: HTMLElement, app: AppModule): HTMLElement {
  const overlay = document.createElement('div');
  overlay.className = 'overlay question-overlay';
  overlay.hidden = true;
  parent.append(overlay);
  const sync = () => renderQuestion(overlay, app.questions.pending.peek());
  app.questions.pending._subscribe(sync);
  sync();
  return overlay;
}
