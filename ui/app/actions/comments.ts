// Commenting on the selected lines of the open file, and the live handoff
// that streams each new comment (and each saved plan) to the coding agent.
import { contextAround } from '../anchors/check';
import { languageForPath } from '../detect';
import type { ReviewComment } from '../types';
import { messageOf, type Workspace } from './workspace';

/** Added comments and saved plans; the reviewer's replies, resolves, reopens and removals; comments that moved or went out of date. */
export type LiveType = 'comment' | 'plan' | 'reply' | 'resolve' | 'reopen' | 'remove' | 'anchor';

/** The review's id for live records: given to the review by its first comment. */
export interface ReviewIds {
  current(): string | null;
  ensure(): string;
}

export interface CommentInput {
  severity?: string;
  body?: string;
  tags?: readonly string[];
}

export interface CommentActions {
  currentLanguage(): string;
  snippetFor(start: number, end: number): string;
  addCommentForSelection(input?: CommentInput): ReviewComment | null;
  streamLive(type: LiveType, payload: object): Promise<void>;
}

export function createCommentActions(ws: Workspace, ids?: ReviewIds): CommentActions {
  const { bridge, review, currentPath, currentLines, selection, statusMsg } = ws;

  function currentLanguage(): string {
    const path = currentPath.value;
    if (path === null) return 'text';
    return languageForPath(path, review.project.value);
  }

  function snippetFor(start: number, end: number): string {
    return currentLines.value.slice(Math.max(start, 1) - 1, Math.max(end, 0)).join('\n');
  }

  function addCommentForSelection(input: CommentInput = {}): ReviewComment | null {
    const range = selection.peek();
    const file = currentPath.peek();
    if (range === null || file === null) return null;
    const comment = review.addComment({
      file,
      language: currentLanguage(),
      start: range.start,
      end: range.end,
      snippet: snippetFor(range.start, range.end),
      severity: input.severity,
      body: input.body,
      tags: input.tags,
      context: contextAround(currentLines.peek(), range),
    });
    ids?.ensure();
    // The record carries the comment as made; where it stands later goes out as "anchor" records.
    const { context: _context, anchor: _anchor, originalRange: _originalRange, ...made } = comment;
    void streamLive('comment', made);
    return comment;
  }

  let liveFailing = false;

  async function streamLive(type: LiveType, payload: object): Promise<void> {
    const ref = ws.rootRef.peek();
    if (!ws.liveHandoff.peek() || ref === null) return;
    try {
      const project = review.project.peek();
      // Every line names its review last, unless its payload names it already.
      const reviewId = 'review' in payload ? null : (ids?.current() ?? null);
      const record = {
        type,
        at: ws.now().toISOString(),
        ...(project ? { project: project.label } : {}),
        ...payload,
        ...(reviewId !== null ? { review: reviewId } : {}),
      };
      await bridge.appendLive(ref.root, JSON.stringify(record));
      liveFailing = false;
    } catch (error) {
      console.warn('live stream append failed', error);
      // Once per run of failures: a status per comment would bury everything else.
      if (!liveFailing) statusMsg.value = `Live handoff failed: ${messageOf(error)}`;
      liveFailing = true;
    }
  }

  return { currentLanguage, snippetFor, addCommentForSelection, streamLive };
}
