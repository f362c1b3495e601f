// The frame: top bar, the three panes and the status bar, built once. After
// that six effects keep it current; whatever a renderer reads re-runs it. The
// plan renderers rebuild their pane; the file tree, code view and side pane
// bring theirs up to date in place.
import { html } from '../../runtime/html';
import { effect } from '../../runtime/signals';
import type { ReviewModule } from '../review';
import type { AppModule } from '../state';
import type { ProjectInfo } from '../types';
import { renderChanges } from '../changes/view';
import { announce, commentChangeText } from './announce';
import { renderCodeView } from './code';
import { renderPlanEditor, renderPlanList } from './plans';
import { mountQuestion } from './question';
import { renderResumeStrip } from './resume';
import { renderSearch } from './search';
import { renderSidePane } from './side';
import { renderTree } from './tree';
import { handFocusBack } from './focus-home';
import { mountPanes } from './panes';
import { mountMoreMenu, mountOverflow, themeButtons, type OverflowParts } from './topbar';
import type { LayoutModule } from '../layout/layout';
import { workbenchFor } from '../workbench';

/** Brings one pane up to date with the current signal values. */
export type PaneRenderer = (target: HTMLElement, app: AppModule) => void;

export interface PaneRenderers {
  renderTree: PaneRenderer;
  renderPlanList: PaneRenderer;
  renderCodeView: PaneRenderer;
  renderPlanEditor: PaneRenderer;
  renderSidePane: PaneRenderer;
  /** The Search tab's list; the app's own search panel when not given. */
  renderSearch?: PaneRenderer;
}

export const defaultRenderers: Readonly<PaneRenderers> = Object.freeze({
  renderTree,
  renderPlanList,
  renderCodeView,
  renderPlanEditor,
  renderSidePane,
});

/** The elements the effects write into, held for the page's life. */
export interface FrameElements {
  tree: HTMLElement;
  center: HTMLElement;
  side: HTMLElement;
  status: HTMLElement;
  stackBadge: HTMLElement;
  tabFiles: HTMLElement;
  tabPlans: HTMLElement;
  tabSearch: HTMLElement;
  tabChanges: HTMLElement;
  filter: HTMLElement;
}

/** The status line: the busy text, when there is one, ahead of the message. */
export function statusText(busy: string, message: string): string {
  return busy ? `⏳ ${busy}  ·  ${message}` : message;
}

/** The badge text: the stack label, and the confidence only for a known stack. */
export function badgeText(project: ProjectInfo): string {
  if (!project.stack) return project.stackLabel;
  return `${project.stackLabel} · ${Math.round(project.confidence * 100)}%`;
}

function buildFrame(app: AppModule, layout: LayoutModule): DocumentFragment {
  const field = (event: Event): HTMLInputElement => event.currentTarget as HTMLInputElement;
  return html`<div class="shell">
  <header class="topbar">
    <div class="brand">
      <span class="logo" aria-hidden="true">◈</span>
      <h1 class="title">Glimra Code Viewer</h1>
      <span class="tag">read-only reviewer</span>
    </div>
    <div class="controls">
      <button class="btn primary" @click=${() => void app.openFolder()}>Open folder…</button>
      <button class="btn ghost" data-overflow title="Load a demo project" @click=${() => app.loadDemo()}>Demo</button>
      <span id="stack-badge" class="stack-badge" data-overflow></span>
      <div class="spacer"></div>
      <label class="toggle" data-overflow title=${app.browser ? 'Keep each comment in this tab’s live log as you write it' : 'Stream each comment to .glimra/review/live.jsonl as you write it'}>
        <input type="checkbox" id="live-toggle" @change=${(e: Event) => {
          app.liveHandoff.value = field(e).checked;
        }} />
        <span>◉ Live handoff</span>
      </label>
      <input id="mcp-url" class="url" data-overflow spellcheck="false" aria-label="MCP server URL" value=${app.mcpUrl.peek()} @input=${(e: Event) => {
        app.mcpUrl.value = field(e).value;
      }} />
      <button class="btn" data-overflow @click=${() => void app.connectMcp()}>Connect MCP</button>
      <button class="btn" data-overflow @click=${() => void app.runAudit()}>Audit</button>
      <button class="btn accent" data-overflow @click=${() => void app.exportBundle()}>Export review</button>
    </div>
    <button id="side-toggle" class="btn side-toggle" title="Show or hide the comments (Ctrl+\\)" @click=${() => layout.toggleSide()}>Comments <span class="count">0</span></button>
    <div class="more">
      <button id="more-button" class="btn more-btn" title="More" aria-haspopup="true" aria-expanded="false">⋯</button>
      <div id="more-menu" class="more-menu" hidden><div class="more-items" hidden></div></div>
    </div>
  </header>
  <main class="body">
    <aside class="pane tree-pane" aria-label="Files">
      <div class="mode-tabs">
        <button id="tab-files" class="mode-tab" @click=${() => {
          app.paneMode.value = 'files';
        }}>Files</button>
        <button id="tab-plans" class="mode-tab" @click=${() => {
          app.paneMode.value = 'plans';
        }}>Plans</button>
        <button id="tab-search" class="mode-tab" title="Search across the project (Ctrl+Shift+F)" @click=${() => {
          app.paneMode.value = 'search';
        }}>Search</button>
        <button id="tab-changes" class="mode-tab" hidden title="What changed since the base (] and [ step through it)" @click=${() => {
          app.paneMode.value = 'changes';
        }}>Changes</button>
      </div>
      <input id="tree-filter" class="filter" placeholder="Filter files…" aria-label="Filter files" spellcheck="false" @input=${(e: Event) => {
        app.treeFilter.value = field(e).value;
      }} @keydown=${(e: KeyboardEvent) => {
        if (e.key !== 'Escape' || e.isComposing) return;
        e.preventDefault();
        handFocusBack(field(e).ownerDocument);
      }} />
      <div id="tree" class="tree"></div>
    </aside>
    <section class="pane center-pane"><div id="center"></div></section>
    <aside class="pane side-pane" aria-label="Review"><div id="resume"></div><div id="side"></div></aside>
  </main>
  <footer class="statusbar"><span id="status" role="status" aria-live="off"></span><span id="status-action"></span></footer>
</div><div id="announce" class="sr-only" aria-live="polite"></div>`;
}

/**
 * The parts that follow the window: the top bar's overflow into the "⋯"
 * menu, the side pane's button and place, the splitters.
 */
function mountChrome(root: HTMLElement, app: AppModule, review: Pick<ReviewModule, 'project'>, layout: LayoutModule): void {
  const doc = root.ownerDocument;
  const menu = byId(root, 'more-menu');
  const parts: OverflowParts = {
    controls: root.querySelector<HTMLElement>('.topbar .controls') as HTMLElement,
    more: byId(root, 'more-button') as HTMLButtonElement,
    menu,
    items: menu.querySelector<HTMLElement>('.more-items') as HTMLElement,
  };
  menu.append(themeButtons(layout, doc));
  mountMoreMenu(parts);
  const refit = mountOverflow(parts);

  const sideToggle = byId(root, 'side-toggle');
  const count = sideToggle.querySelector('.count') as HTMLElement;
  effect(() => {
    count.textContent = String(app.review.comments.value.length);
    const mode = layout.mode.value;
    sideToggle.setAttribute('aria-expanded', String(mode === 'docked' || mode === 'drawer'));
    sideToggle.classList.toggle('on', mode === 'docked' || mode === 'drawer');
  });
  // The stack badge comes and goes with the project, and changes what fits.
  effect(() => {
    void review.project.value;
    queueMicrotask(refit);
  });

  const view = doc.defaultView;
  if (view !== null) {
    mountPanes(view, {
      body: root.querySelector<HTMLElement>('.body') as HTMLElement,
      treePane: root.querySelector<HTMLElement>('.tree-pane') as HTMLElement,
      sidePane: root.querySelector<HTMLElement>('.side-pane') as HTMLElement,
    }, layout);
  }
}

/** The pane mode as shown: the Changes tab gives way to Files when there are no changes to show. */
function shownMode(app: AppModule): AppModule['paneMode']['value'] {
  const mode = app.paneMode.value;
  return mode === 'changes' && !app.changes.available.value ? 'files' : mode;
}

function byId(root: ParentNode, id: string): HTMLElement {
  const element = root.querySelector<HTMLElement>(`#${id}`);
  if (!element) throw new Error(`The frame has no #${id} element.`);
  return element;
}

/**
 * Builds the frame into `root` and starts its six effects, which live as
 * long as the page. `review` supplies the project for the stack badge.
 */
export function mountFrame(
  root: HTMLElement,
  app: AppModule,
  review: Pick<ReviewModule, 'project'>,
  renderers: PaneRenderers = defaultRenderers,
): FrameElements {
  const layout = workbenchFor(app).layout;
  root.append(buildFrame(app, layout));
  const el: FrameElements = {
    tree: byId(root, 'tree'),
    center: byId(root, 'center'),
    side: byId(root, 'side'),
    status: byId(root, 'status'),
    stackBadge: byId(root, 'stack-badge'),
    tabFiles: byId(root, 'tab-files'),
    tabPlans: byId(root, 'tab-plans'),
    tabSearch: byId(root, 'tab-search'),
    tabChanges: byId(root, 'tab-changes'),
    filter: byId(root, 'tree-filter'),
  };

  // The status line is read out by the announcer (below), not a second time
  // by its own role: hence aria-live="off" on it.
  effect(() => {
    el.status.textContent = statusText(app.busy.value, app.statusMsg.value);
  });
  let lastMessage = app.statusMsg.peek();
  effect(() => {
    const message = app.statusMsg.value;
    if (message !== lastMessage) announce(message);
    lastMessage = message;
  });
  let lastComments = app.review.comments.peek();
  effect(() => {
    const comments = app.review.comments.value;
    const said = commentChangeText(lastComments, comments);
    lastComments = comments;
    if (said !== null) announce(said);
  });

  // An action that belongs to the message shown, and goes with it.
  const statusAction = byId(root, 'status-action');
  effect(() => {
    const retry = app.retryDownload.value;
    statusAction.replaceChildren();
    if (retry === null || retry.status !== app.statusMsg.value) return;
    statusAction.append(html`<button type="button" class="btn small" @click=${() => void retry.run()}>${retry.label}</button>`);
  });

  effect(() => {
    el.stackBadge.replaceChildren();
    const project = review.project.value;
    if (!project) return;
    const kind = project.stack ? 'badge ok' : 'badge warn';
    el.stackBadge.append(
      html`<span class=${kind} title=${project.evidence.join(', ')}>${badgeText(project)}</span>`,
    );
  });

  effect(() => {
    const mode = shownMode(app);
    el.tabFiles.classList.toggle('active', mode === 'files');
    el.tabPlans.classList.toggle('active', mode === 'plans');
    el.tabSearch.classList.toggle('active', mode === 'search');
    el.tabChanges.classList.toggle('active', mode === 'changes');
    for (const [tab, name] of [[el.tabFiles, 'files'], [el.tabPlans, 'plans'], [el.tabSearch, 'search'], [el.tabChanges, 'changes']] as const) {
      tab.setAttribute('aria-pressed', String(mode === name));
    }
    // Only a folder in a repository has changes to show.
    el.tabChanges.hidden = !app.changes.available.value;
    // The search and changes panels have no use for the filter.
    el.filter.hidden = mode === 'search' || mode === 'changes';
  });

  effect(() => {
    const mode = shownMode(app);
    if (mode === 'plans') renderers.renderPlanList(el.tree, app);
    else if (mode === 'search') (renderers.renderSearch ?? renderSearch)(el.tree, app);
    else if (mode === 'changes') renderChanges(el.tree, app);
    else renderers.renderTree(el.tree, app);
  });

  effect(() => {
    if (app.paneMode.value === 'plans') renderers.renderPlanEditor(el.center, app);
    else renderers.renderCodeView(el.center, app);
  });

  effect(() => {
    renderers.renderSidePane(el.side, app);
  });

  mountQuestion(root, app);
  mountChrome(root, app, review, layout);

  const resume = byId(root, 'resume');
  effect(() => {
    renderResumeStrip(resume, app);
  });

  return el;
}
