// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effect, type Disposer } from '../../runtime/signals';
import { renderMarkdown } from '../markdown';
import { createReview } from '../review';
import { createApp, type AppBridge, type AppModule } from '../state';
import type { TreeEntry } from '../types';
import { DIRTY_MARK, NO_PLANS, renderPlanEditor, renderPlanList } from './plans';

function entry(path: string, isFile = true): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
}

const refuse = () => Promise.reject('not in this test');
let writes: [path: string, text: string][];
let writeFails: boolean;
const bridge: AppBridge = {
  pickFolder: refuse,
  readTree: refuse,
  readFile: () => Promise.reject('No such file or directory (os error 2)'),
  writeFile: async (_root, path, text) => {
    if (writeFails) throw 'Permission denied (os error 13)';
    writes.push([path, text]);
    return null;
  },
  writeBundle: refuse,
  appendLive: refuse,
  httpRequest: refuse,
};

let app: AppModule;
let target: HTMLElement;
let stops: Disposer[];

beforeEach(() => {
  writes = [];
  writeFails = false;
  stops = [];
  vi.spyOn(console, 'error').mockImplementation(() => {});
  app = createApp({ bridge, review: createReview() });
  target = document.createElement('div');
});
afterEach(() => {
  for (const stop of stops) stop();
  vi.restoreAllMocks();
});

/** Renders under an effect, as the frame does; counts the runs. */
function mount(render: (target: HTMLElement, app: AppModule) => void): { runs: number } {
  const counter = { runs: 0 };
  stops.push(
    effect(() => {
      counter.runs++;
      render(target, app);
    }),
  );
  return counter;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const rows = () => [...target.querySelectorAll<HTMLElement>('.tree-row')];
const q = <T extends Element = HTMLElement>(selector: string) => target.querySelector(selector) as T;

describe('the plan list', () => {
  it('shows the head and the empty text when the project has no plans', () => {
    app.tree.value = [entry('src/readme.md'), entry('plan', false)];
    renderPlanList(target, app);
    const head = q('.plan-list-head');
    expect(head.children[0].outerHTML).toBe('<span>Plans (.md)</span>');
    expect(head.children[1].outerHTML).toBe('<button class="btn small accent">+ New</button>');
    expect(q('.empty').textContent).toBe('No plan/*.md files found. Use \u201c+ New\u201d to draft one for the agent.');
    expect(NO_PLANS).toBe(q('.empty').textContent);
    expect(rows()).toEqual([]);
  });

  it('lists the plan files in code-unit order with the active one marked', () => {
    app.tree.value = ['plan/a.md', 'Plans/b.MD', 'notes/TODO.md', 'docs/myplan/c.md', 'roadmap.md'].map((p) => entry(p));
    app.planPath.value = 'notes/TODO.md';
    renderPlanList(target, app);
    expect(rows().map((r) => [r.title, r.className])).toEqual([
      ['Plans/b.MD', 'tree-row file'],
      ['notes/TODO.md', 'tree-row file active'],
      ['plan/a.md', 'tree-row file'],
      ['roadmap.md', 'tree-row file'],
    ]);
    const root = rows()[3];
    expect(root.innerHTML).toBe(
      '<span class="twist"></span><span class="ic">📝</span><span class="nm">roadmap.md</span><span class="dir"></span>',
    );
    expect(root.style.paddingLeft).toBe('');
    expect(rows()[0].querySelector('.dir')!.textContent).toBe('Plans');
  });

  it.each([
    ['a free default', [], 'plan/new-plan.md'],
    ['the next free name', ['plan/new-plan.md', 'plan/new-plan-2.md'], 'plan/new-plan-3.md'],
  ])('"+ New" asks for the name, offering %s', async (_n, taken, offered) => {
    app.tree.value = taken.map((p) => entry(p));
    mount(renderPlanList);
    q<HTMLButtonElement>('.plan-list-head button').click();
    const question = app.questions.pending.value;
    expect([question?.message, question?.initial]).toEqual(['Name of the new plan:', offered]);
    question?.answer('plan/mine.md');
    await settle();
    expect([app.planPath.value, app.planDirty.value, app.paneMode.value]).toEqual(['plan/mine.md', true, 'plans']);
  });

  it('opens a clicked plan and marks it active', async () => {
    void app.loadDemo();
    mount(renderPlanList);
    rows()[0].click();
    await settle();
    expect(app.planPath.value).toBe('plan/v3-roadmap.md');
    expect(app.planText.value.startsWith('# v3 roadmap\n')).toBe(true);
    expect(rows()[0].classList.contains('active')).toBe(true);
  });

  it('shows a newly saved plan, active', async () => {
    app.rootRef.value = { root: '/p', label: 'p' };
    app.tree.value = [entry('app.py')];
    mount(renderPlanList);
    expect(q('.empty')).not.toBeNull();
    void app.newPlan();
    await app.savePlan();
    expect(rows().map((r) => [r.title, r.className])).toEqual([['plan/new-plan.md', 'tree-row file active']]);
    expect(q('.empty')).toBeNull();
  });

  it('does not follow the file filter', () => {
    void app.loadDemo();
    const counter = mount(renderPlanList);
    app.treeFilter.value = 'zzz';
    expect(counter.runs).toBe(1);
    expect(rows()).toHaveLength(1);
  });

  it('shows names from the project literally', () => {
    const evil = 'plan/<img src=x onerror=alert(1)>&.md';
    app.tree.value = [entry(evil)];
    renderPlanList(target, app);
    expect(target.querySelector('img')).toBeNull();
    expect(rows()[0].querySelector('.nm')!.textContent).toBe('<img src=x onerror=alert(1)>&.md');
    expect(rows()[0].title).toBe(evil);
  });
});

describe('the editor placeholder', () => {
  it.each([null, ''])('shows when the plan path is %j', (path) => {
    app.planPath.value = path;
    renderPlanEditor(target, app);
    expect(target.innerHTML).toBe(
      '<div class="placeholder"><h2>Plans</h2><p>Select a <code>plan/*.md</code> on the left, or create one. ' +
        'Plans are the brief your AI agent follows — write the goal and steps, save, and (with Live handoff on) ' +
        'the agent can pick them up immediately.</p></div>',
    );
  });
});

describe('the editor', () => {
  const area = () => q<HTMLTextAreaElement>('textarea');
  const preview = () => q('.plan-preview');
  const dirty = () => q('.plan-head .dirty');
  const save = () => q<HTMLButtonElement>('.plan-save');

  function type(text: string): void {
    area().value = text;
    area().dispatchEvent(new Event('input'));
  }

  beforeEach(() => {
    app.rootRef.value = { root: '/p', label: 'p' };
  });

  it('is built from a new plan with the marker shown, as it was never saved', () => {
    void app.newPlan();
    mount(renderPlanEditor);
    const editor = q('.plan-editor');
    const [head, split] = [...editor.children] as HTMLElement[];
    expect(head.className).toBe('plan-head');
    expect([...head.children].map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ['SPAN', 'path', 'plan/new-plan.md'],
      ['SPAN', 'dirty', DIRTY_MARK],
      ['DIV', 'spacer', ''],
      ['BUTTON', 'btn small plan-save', 'Save'],
    ]);
    expect(DIRTY_MARK).toBe('\u25cf unsaved');
    expect(dirty().hidden).toBe(false);
    expect(split.className).toBe('plan-split');
    expect(area().className).toBe('plan-src input area');
    expect(area().spellcheck).toBe(false);
    expect(area().value).toBe('# new-plan\n\n## Goal\n\n## Steps\n\n1. \n');
    expect(preview().className).toBe('plan-preview markdown');
    expect(preview().innerHTML).toBe(renderMarkdown(area().value));
    expect(preview().querySelectorAll('li')).toHaveLength(1);
  });

  it('updates the plan and the preview on typing, without rebuilding', () => {
    void app.loadDemo();
    app.planPath.value = 'plan/v3-roadmap.md';
    mount(renderPlanEditor);
    const before = area();
    type('## Goal\n<b>bold</b> & **strong**');
    expect(app.planText.value).toBe('## Goal\n<b>bold</b> & **strong**');
    expect(app.planDirty.value).toBe(true);
    expect(dirty().hidden).toBe(false);
    expect(preview().querySelector('h2')!.textContent).toBe('Goal');
    expect(preview().querySelector('b')).toBeNull();
    expect(preview().querySelector('p')!.textContent).toBe('<b>bold</b> & strong');
    expect(preview().querySelector('strong')!.textContent).toBe('strong');
    // The effect runs again for the marker, but the text area is the same one.
    expect(area()).toBe(before);
  });

  it('rebuilds for another plan once unsaved edits may go, with its text and the marker hidden', async () => {
    void app.loadDemo();
    void app.newPlan();
    mount(renderPlanEditor);
    type('draft');
    const opening = app.openPlan('plan/v3-roadmap.md');
    expect(app.questions.pending.value?.message).toBe('Discard unsaved changes to plan/new-plan.md?');
    app.questions.pending.value?.answer('');
    await opening;
    expect(q('.plan-head .path').textContent).toBe('plan/v3-roadmap.md');
    expect(area().value.startsWith('# v3 roadmap\n')).toBe(true);
    expect(dirty().hidden).toBe(true);
  });

  it('takes unsaved text from the plan when built again', () => {
    void app.newPlan();
    renderPlanEditor(target, app);
    type('kept');
    target.replaceChildren();
    renderPlanEditor(target, app);
    expect(area().value).toBe('kept');
    expect(dirty().hidden).toBe(false);
  });

  it('shows the marker exactly while the text differs from what was read or saved', async () => {
    void app.loadDemo();
    await app.openPlan('plan/v3-roadmap.md');
    mount(renderPlanEditor);
    const read = area().value;
    const marks: boolean[] = [];
    for (const text of [`${read}x`, read, '# mine\n']) {
      type(text);
      marks.push(!dirty().hidden);
    }
    save().click();
    await settle();
    marks.push(!dirty().hidden);
    type('# mine\n!');
    type('# mine\n');
    marks.push(!dirty().hidden);
    // Away to the files and back: the editor is built again with the same state.
    app.paneMode.value = 'files';
    target.replaceChildren();
    renderPlanEditor(target, app);
    marks.push(!dirty().hidden);
    expect(marks).toEqual([true, false, true, false, false, false]);
  });

  it('saves and hides the marker', async () => {
    void app.newPlan();
    mount(renderPlanEditor);
    type('# mine\n');
    save().click();
    await settle();
    expect(writes).toEqual([['plan/new-plan.md', '# mine\n']]);
    expect(app.planDirty.value).toBe(false);
    expect(dirty().hidden).toBe(true);
  });

  it('keeps the marker after a failed save', async () => {
    writeFails = true;
    void app.newPlan();
    mount(renderPlanEditor);
    type('# mine\n');
    save().click();
    await settle();
    expect(dirty().hidden).toBe(false);
    expect(app.planDirty.value).toBe(true);
    expect(app.statusMsg.value).toBe('Save plan failed: Permission denied (os error 13)');
  });

  it('keeps typed text when the reviewer declines to discard it', async () => {
    void app.newPlan();
    mount(renderPlanEditor);
    type('# mine\n');
    const again = app.newPlan();
    app.questions.pending.value?.answer(null);
    await again;
    expect([area().value, app.planText.value, dirty().hidden]).toEqual(['# mine\n', '# mine\n', false]);
    save().click();
    await settle();
    expect(writes).toEqual([['plan/new-plan.md', '# mine\n']]);
  });

  it.each([
    ['Ctrl+S', { key: 's', ctrlKey: true }, true],
    ['Cmd+S', { key: 's', metaKey: true }, true],
    ['Ctrl+S with Caps Lock on', { key: 'S', ctrlKey: true }, true],
    ['Ctrl+Shift+S', { key: 'S', ctrlKey: true, shiftKey: true }, false],
    ['plain s', { key: 's' }, false],
  ])('%s in the text area saves: %s', async (_, init, saves) => {
    void app.newPlan();
    mount(renderPlanEditor);
    const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    area().dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(saves);
    expect(writes).toHaveLength(saves ? 1 : 0);
  });

  it('shows the plan path literally', () => {
    app.planPath.value = 'plan/<img src=x onerror=alert(1)>&.md';
    renderPlanEditor(target, app);
    expect(target.querySelector('img')).toBeNull();
    expect(q('.plan-head .path').textContent).toBe('plan/<img src=x onerror=alert(1)>&.md');
  });
});
