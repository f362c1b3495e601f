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
  // No argument, so the default draft path applies.
  add.addEventListener('click', () => app.newPlan());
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

export function renderPlanEditor(target: HTMLElement, app: AppModule): void {
  const path = app.planPath.value;
  target.replaceChildren();
  if (!path) {
    target.append(placeholder());
    return;
  }

  // Not subscribed: typing must never rebuild the editor (caret and scroll survive).
  const text = app.planText.peek();

  const editor = el('div', 'plan-editor');
  const head = el('div', 'plan-head');
  const dirty = el('span', 'dirty', DIRTY_MARK);
  dirty.hidden = true;
  const save = el('button', 'btn small plan-save', 'Save');
  head.append(el('span', 'path', path), dirty, el('div', 'spacer'), save);

  const split = el('div', 'plan-split');
  const area = el('textarea', 'plan-src input area');
  area.spellcheck = false;
  area.value = text;
  const preview = el('div', 'plan-preview markdown');
  preview.innerHTML = renderMarkdown(text);
  split.append(area, preview);
  editor.append(head, split);
  target.append(editor);

  area.addEventListener('input', () => {
    const value = area.value;
    app.planText.value = value;
    app.planDirty.value = true;
    dirty.hidden = false;
    preview.innerHTML = renderMarkdown(value);
  });

  save.addEventListener('click', () => {
    void (async () => {
      // An action may have replaced the text under the same path (the plan
      // opened again, "+ New" on the open draft) without rebuilding the editor;
      // Save writes what the reviewer sees.
      if (app.planText.peek() !== area.value) {
        app.planText.value = area.value;
        app.planDirty.value = true;
      }
      await app.savePlan();
      if (!app.planDirty.peek()) dirty.hidden = true;
    })();
  });

  area.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === 's') {
      event.preventDefault();
      save.click();
    }
  });
}
