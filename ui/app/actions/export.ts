// "Export review": review.md and review.json written into the project on
// the desktop, downloaded in a browser.
import { BUNDLE_DIR, type ReviewChanges } from '../review';
import type { ThreadsModule } from '../threads/threads';
import type { Workspace } from './workspace';

export const EXPORT_REFUSAL = 'No comments yet — add at least one before exporting.';

/** `changes` gives what the export says about the changes since the base, or null. */
export function createExport(
  ws: Workspace,
  threads?: ThreadsModule,
  changes: () => ReviewChanges | null = () => null,
): () => Promise<void> {
  const { bridge, review, busy, statusMsg } = ws;
  return async function exportBundle(): Promise<void> {
    if (review.comments.peek().length === 0) {
      statusMsg.value = EXPORT_REFUSAL;
      return;
    }
    try {
      busy.value = 'Writing review bundle…';
      // One time for both files of the bundle.
      const files = review.toBundle(ws.now().toISOString(), threads?.exported(), changes());
      const result = await bridge.writeBundle(ws.rootRef.peek()?.root, files);
      statusMsg.value =
        result?.mode === 'download'
          ? 'Downloaded review.json + review.md (browser mode).'
          : `Wrote review.md (root) + ${BUNDLE_DIR}/review.json into the project.`;
    } catch (error) {
      ws.reportError(error, 'Export failed');
    } finally {
      busy.value = '';
    }
  };
}
