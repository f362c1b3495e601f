// Plans mode: the list of plan files in the left pane, and the editor with a
// live Markdown preview in the centre pane.
import { renderMarkdown } from '../markdown';
import type { AppModule } from '../state';

export const PLAN_ICON = '📝';
export const NO_PLANS = 'No plan/*.md files found. Use “+ New” to draft one for the agent.';
export const DIRTY_MARK = '● unsaved';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className !== '') node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function renderPlanList(target: HTMLElement, app: AppModule): void {
  const files = app.planFiles();
  const current = app.planPath.value;
  target.replaceChildren();

  const head = el('div', 'plan-list-head');
  const add = el('button', 'btn small accent', '+ New');
  // Asks for the name, offering the first free one.
  add.addEventListener('click', () => void app.askNewPlan());
  head.append(el('span', '', 'Plans (.md)'), add);
  target.append(head);

  if (files.length === 0) {
    target.append(el('div', 'empty', NO_PLANS));
    return;
  }
  for (const entry of files) {
    const row = el('div', entry.path === current ? 'tree-row file active' : 'tree-row file');
    row.title = entry.path;
    row.append(el('span', 'twist'), el('span', 'ic', PLAN_ICON), el('span', 'nm', entry.name), el('span', 'dir', entry.dir));
    row.addEventListener('click', () => void app.openPlan(entry.path));
    target.append(row);
  }
}

function placeholder(): HTMLDivElement {
  const box = el('div', 'placeholder');
  const p = el('p', '');
  p.append(
    'Select a ',
    el('code', '', 'plan/*.md'),
    ' on the left, or create one. Plans are the brief your AI agent follows — write the goal and steps, save, and (with Live handoff on) the agent can pick them up immediately.',
  );
  box.append(el('h2', '', 'Plans'), p);
  return box;
}

interface Editor {
  path: string;
  area: HTMLTextAreaElement;
  dirty: HTMLElement;
}

const editors = new WeakMap<HTMLElement, Editor>();

/**
 * The editor is built once per plan and kept while the reviewer types (the
 * caret and scroll survive); it is built again when the plan or its text
 * changes from elsewhere (another plan opened, the same one read again).
 */
export function renderPlanEditor(target: HTMLElement, app: AppModule): void {
  const path = app.planPath.value;
  const text = app.planText.value;
  const unsaved = app.planDirty.value;
  const kept = editors.get(target);
  if (path && kept && kept.path === path && kept.area.value === text && kept.area.parentNode?.parentNode?.parentNode === target) {
    kept.dirty.hidden = !unsaved;
    return;
  }
  editors.delete(target);
  target.replaceChildren();
  if (!path) {
    target.append(placeholder());
    return;
  }

  const editor = el('div', 'plan-editor');
  const head = el('div', 'plan-head');
  const dirty = el('span', 'dirty', DIRTY_MARK);
  dirty.hidden = !unsaved;
  const save = el('button', 'btn small plan-save', 'Save');
  head.append(el('span', 'path', path), dirty, el('div', 'spacer'), save);

  const split = el('div', 'plan-split');
  const area = el('textarea', 'plan-src input area');
  area.spellcheck = false;
  area.setAttribute('aria-label', `Plan text of ${path}`);
  area.value = text;
  const preview = el('div', 'plan-preview markdown');
  preview.innerHTML = renderMarkdown(text);
  split.append(area, preview);
  editor.append(head, split);
  target.append(editor);
  editors.set(target, { path, area, dirty });

  area.addEventListener('input', () => {
    const value = area.value;
    preview.innerHTML = renderMarkdown(value);
    app.editPlan(value);
  });

  save.addEventListener('click', () => void app.savePlan());

  area.addEventListener('keydown', (event) => {
    // With Caps Lock on the key is "S".
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 's') {
      event.preventDefault();
      save.click();
    }
  });
}
