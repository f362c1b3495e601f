// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { effect } from '../../runtime/signals';
import { DRAFT_VERSION, encodeDraft } from '../draft';
import { memoryDraftStore } from '../draft-store';
import { commentId, createReview } from '../review';
import { createApp, type AppModule } from '../state';
import type { ReviewComment } from '../types';
import { localTime, offerText, renderResumeStrip } from './resume';
import { folderBridge } from './testing';

const SAVED_AT = '2026-12-15T07:30:00.000Z';

function comment(n: number): ReviewComment {
  return {
    id: commentId(200_000 + n), file: 'a.py', language: 'python', range: { start: n, end: n }, snippet: '',
    severity: 'note', body: `c${n}`, tags: [], ragContext: [], createdAt: null,
  };
}

let app: AppModule;
let target: HTMLElement;
let store: ReturnType<typeof memoryDraftStore>;

async function openWith(draft: string | null): Promise<void> {
  store = memoryDraftStore();
  if (draft !== null) store.texts.set('/work/proj', draft);
  app = createApp({ bridge: folderBridge({ 'a.py': 'x\n' }), review: createReview(), drafts: store });
  target = document.createElement('div');
  effect(() => renderResumeStrip(target, app));
  await app.openFolder();
}

const draftOf = (n: number) =>
  encodeDraft({
    version: DRAFT_VERSION, root: '/work/proj', savedAt: SAVED_AT, project: null,
    comments: Array.from({ length: n }, (_, i) => comment(i + 1)), audit: null, instructions: '', idCounter: 0,
  });
const buttons = () => [...target.querySelectorAll('button')].map((b) => b.textContent);
const click = (text: string) =>
  [...target.querySelectorAll('button')].find((b) => b.textContent === text)?.click();

describe('the resume strip', () => {
  beforeEach(() => {
    document.body.replaceChildren();
  });

  it('is empty without an offer', async () => {
    await openWith(null);
    expect(target.childNodes).toHaveLength(0);
  });

  it.each([
    [3, `Resume review — 3 comments from ${localTime(SAVED_AT)}`],
    [1, `Resume review — 1 comment from ${localTime(SAVED_AT)}`],
  ])('offers a draft of %i with its local time, and resumes it', async (n, text) => {
    await openWith(draftOf(n));
    expect(target.querySelector('.resume-text')?.textContent).toBe(text);
    expect(buttons()).toEqual(['Resume', 'Discard']);
    click('Resume');
    await new Promise((r) => setTimeout(r, 0));
    expect(app.review.comments.value).toHaveLength(n);
    expect(target.childNodes).toHaveLength(0);
  });

  it('asks once before discarding, and Keep goes back', async () => {
    await openWith(draftOf(2));
    click('Discard');
    expect(target.querySelector('.resume-text')?.textContent).toBe('Discard the draft? Its 2 comments will be lost.');
    expect(buttons()).toEqual(['Discard', 'Keep']);
    click('Keep');
    expect(buttons()).toEqual(['Resume', 'Discard']);
    click('Discard');
    click('Discard');
    await new Promise((r) => setTimeout(r, 0));
    expect(store.texts.size).toBe(0);
    expect(target.childNodes).toHaveLength(0);
  });

  it('offers only Discard for an unreadable draft', async () => {
    await openWith('{"version":');
    expect(target.querySelector('.resume-text')?.textContent).toBe(
      'The saved review draft cannot be read. It is kept until you discard it.',
    );
    expect(buttons()).toEqual(['Discard']);
  });

  it('words the exported review offer', () => {
    const restore = { comments: [], audit: null, instructions: '', idCounter: 0, plan: null };
    expect(offerText({ kind: 'exported', count: 4, restore })).toBe('Resume from the exported review (4 comments)');
  });
});
