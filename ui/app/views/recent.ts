// The start screen's list of recent reviews: each folder with its comment
// count and when it was last reviewed; a click or Enter opens it, × takes it
// off the list (its draft stays). A folder that is gone is shown as such.
import { html } from '../../runtime/html';
import { recentDetail, type RecentClient, type RecentFolder } from '../recent/recent';
import type { AppModule } from '../state';

function row(entry: RecentFolder, now: number, open: () => void, remove: () => void): DocumentFragment {
  return html`<li class=${entry.exists ? 'recent-row' : 'recent-row missing'}>
    <button type="button" class="recent-open" title=${entry.root} ?disabled=${!entry.exists} @click=${open}>
      <span class="recent-name">${entry.name}</span>
      <span class="recent-path">${entry.root}</span>
      <span class="recent-detail">${recentDetail(entry, now)}</span>
    </button>
    <button type="button" class="icon-btn recent-remove" title="Remove from the list" aria-label=${`Remove ${entry.name} from the list`} @click=${remove}>×</button>
  </li>`;
}

/** Fills `target` with the recent reviews once the host answers; nothing shows while there are none. */
export function fillRecent(target: HTMLElement, app: Pick<AppModule, 'openFolderAt'>, client: RecentClient | null, now = Date.now): void {
  if (client === null) return;
  const show = (entries: readonly RecentFolder[]) => {
    target.replaceChildren();
    target.hidden = entries.length === 0;
    if (entries.length === 0) return;
    const list = html`<h3 class="recent-title">Recent reviews</h3><ul class="recent-list"></ul>`;
    const ul = list.querySelector('ul') as HTMLElement;
    const time = now();
    for (const entry of entries) {
      ul.append(
        row(
          entry,
          time,
          () => void app.openFolderAt(entry.root),
          () => {
            void client
              .remove(entry.root)
              .then(() => client.list())
              .then(show)
              .catch((error: unknown) => console.warn('the recent list could not be changed', error));
          },
        ),
      );
    }
    target.append(list);
  };
  client
    .list()
    .then((entries) => {
      if (target.isConnected) show(entries);
    })
    .catch((error: unknown) => console.warn('the recent list could not be read', error));
}
