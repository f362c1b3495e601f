// Grounding a comment in the knowledge service: its best snippets for a
// query, attached to the comment. One client per base URL, kept while the
// URL stays the same. Of two groundings of one comment in flight, only the
// one asked last may attach its snippets or report, whichever answers first.
import { batch } from '../../runtime/signals';
import { DEFAULT_RAG_URL, RagClient } from '../clients/rag';
import { withoutTrailingSlashes } from '../clients/shared';
import type { RagHit } from '../types';
import type { Workspace } from './workspace';

export interface GroundingActions {
  ragClient(): RagClient;
  groundComment(id: string, query: string): Promise<RagHit[]>;
}

export function createGroundingActions(ws: Workspace): GroundingActions {
  const { bridge, review, ragUrl, busy, statusMsg } = ws;
  let shared = new RagClient(DEFAULT_RAG_URL, bridge.httpRequest);
  let asked = 0;
  const latest = new Map<string, number>();

  function ragClient(): RagClient {
    const url = ragUrl.peek();
    if (shared.base !== withoutTrailingSlashes(url)) shared = new RagClient(url, bridge.httpRequest);
    return shared;
  }

  async function groundComment(id: string, query: string): Promise<RagHit[]> {
    // The answer belongs to this folder's review; another folder's has no such comment.
    const session = ws.sessions.current();
    const ticket = ++asked;
    latest.set(id, ticket);
    const superseded = () => latest.get(id) !== ticket;
    try {
      busy.value = 'Grounding against Glimra RAG…';
      const hits = await ragClient().search(query, { k: 5, language: review.project.peek()?.language });
      if (!ws.sessions.isCurrent(session) || superseded()) return [];
      if (!review.comments.peek().some((c) => c.id === id)) {
        statusMsg.value = 'The comment was removed before its grounded snippets arrived.';
        return [];
      }
      batch(() => {
        review.attachRag(id, hits);
        statusMsg.value = `Attached ${hits.length} grounded snippet(s).`;
      });
      return hits;
    } catch (error) {
      if (!ws.sessions.isCurrent(session)) console.warn('RAG search failed (another folder is open now)', error);
      else if (superseded()) console.warn('RAG search failed (superseded by a newer grounding)', error);
      else ws.reportError(error, 'RAG search failed');
      return [];
    } finally {
      if (!superseded()) latest.delete(id);
      busy.value = '';
    }
  }

  return { ragClient, groundComment };
}
