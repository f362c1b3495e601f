// "Export review": review.md and review.json written into the project on
// the desktop, downloaded in a browser.
import { BUNDLE_DIR, type ReviewChanges } from '../review';
import type { ThreadsModule } from '../threads/threads';
import type { Workspace } from './workspace';

export const EXPORT_REFUSAL = 'No comments yet — add at least one before exporting.';

/**
 * Chromium lets one click download one file: a second asks first, and while
 * that question is open (or after it was refused) no other download of the
 * tab goes through, and the page cannot tell. So a browser export downloads
 * review.md, and review.json comes from a click of its own.
 */
export const DOWNLOADED_BUNDLE =
  'Downloaded review.md (browser mode). The browser may ask to allow several downloads, so review.json comes from its own click:';

/**
 * `changes` gives what the export says about the changes since the base, or
 * null. `saveDraft` writes any change the autosave still owes first: an agent
 * that reads the review once the export is reported must find the draft
 * saying what the export says.
 */
export function createExport(
  ws: Workspace,
  threads?: ThreadsModule,
  changes: () => ReviewChanges | null = () => null,
  saveDraft: () => Promise<void> = async () => {},
): () => Promise<void> {
  const { bridge, review, busy, statusMsg, retryDownload } = ws;
  return async function exportBundle(): Promise<void> {
    if (review.comments.peek().length === 0) {
      statusMsg.value = EXPORT_REFUSAL;
      return;
    }
    try {
      busy.value = 'Writing review bundle…';
      retryDownload.value = null;
      await saveDraft();
      // One time for both files of the bundle.
      const files = review.toBundle(ws.now().toISOString(), threads?.exported(), changes());
      const root = ws.rootRef.peek()?.root;
      if (ws.browser) {
        const [first, ...rest] = Object.entries(files);
        await bridge.writeBundle(root, Object.fromEntries(first ? [first] : []));
        retryDownload.value = {
          status: DOWNLOADED_BUNDLE,
          label: 'Download review.json',
          run: async () => {
            try {
              await bridge.writeBundle(root, Object.fromEntries(rest));
              statusMsg.value = 'Downloaded review.json (browser mode).';
            } catch (error) {
              ws.reportError(error, 'Export failed');
            }
          },
        };
        statusMsg.value = DOWNLOADED_BUNDLE;
        return;
      }
      const result = await bridge.writeBundle(root, files);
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
