// "Export review": review.md and review.json written into the project on
// the desktop, downloaded in a browser.
import { BUNDLE_DIR } from '../review';
import type { Workspace } from './workspace';

export const EXPORT_REFUSAL = 'No comments yet — add at least one before exporting.';

/**
 * Chromium lets one click download one file and asks (or, by default in some
 * setups, quietly refuses) before the next; the page cannot tell which.
 */
export const DOWNLOADED_BUNDLE =
  'Downloaded review.json + review.md (browser mode). The browser may ask to allow several downloads; if review.json did not arrive, download it here:';

export function createExport(ws: Workspace): () => Promise<void> {
  const { bridge, review, busy, statusMsg, retryDownload } = ws;
  return async function exportBundle(): Promise<void> {
    if (review.comments.peek().length === 0) {
      statusMsg.value = EXPORT_REFUSAL;
      return;
    }
    try {
      busy.value = 'Writing review bundle…';
      retryDownload.value = null;
      // One time for both files of the bundle.
      const files = review.toBundle(ws.now().toISOString());
      const root = ws.rootRef.peek()?.root;
      const result = await bridge.writeBundle(root, files);
      if (result?.mode === 'download') {
        // review.md went first, with the click; the rest may have been held back.
        const later = Object.fromEntries(Object.entries(files).slice(1));
        retryDownload.value = {
          status: DOWNLOADED_BUNDLE,
          label: 'Download review.json',
          run: async () => {
            await bridge.writeBundle(root, later);
          },
        };
        statusMsg.value = DOWNLOADED_BUNDLE;
      } else {
        statusMsg.value = `Wrote review.md (root) + ${BUNDLE_DIR}/review.json into the project.`;
      }
    } catch (error) {
      ws.reportError(error, 'Export failed');
    } finally {
      busy.value = '';
    }
  };
}
