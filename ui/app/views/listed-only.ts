// The line the filter list and quick open show while the listing is
// unfinished: what they cover, and a way to search the whole project.
import { LISTED_ONLY, SEARCH_PROJECT } from '../listing/cut';
import type { AppModule } from '../state';
import { searchProjectFor } from './search';

/** The note; its button searches the project for what `text` gives at the time of the click. */
export function listedOnlyNote(app: AppModule, text: () => string, before?: () => void): HTMLElement {
  const note = document.createElement('div');
  note.className = 'listed-only';
  const said = document.createElement('span');
  said.textContent = LISTED_ONLY;
  const button = document.createElement('button');
  button.className = 'btn-link';
  button.type = 'button';
  button.textContent = SEARCH_PROJECT;
  // A press keeps the focus where it is (quick open's field) until the click.
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    const query = text();
    before?.();
    searchProjectFor(app, query);
  });
  note.append(said, ' ', button);
  return note;
}
