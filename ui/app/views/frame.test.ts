// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { batch } from '../../runtime/signals';
import { createReview, type ReviewModule } from '../review';
import { createApp, type AppBridge, type AppModule } from '../state';
import type { ProjectInfo } from '../types';
import { badgeText, mountFrame, statusText, type PaneRenderers } from './frame';

const unused = async (): Promise<never> => {
  throw new Error('not used by the frame');
};
const BRIDGE: AppBridge = {
  pickFolder: unused,
  readTree: unused,
  readFile: unused,
  writeFile: unused,
  writeBundle: unused,
  appendLive: unused,
  httpRequest: unused,
};

type RendererName = keyof PaneRenderers;
interface RenderCall {
  name: RendererName;
  target: string;
  app: AppModule;
}

/** Renderers that log each call and mark their target, as the real ones rebuild it. */
function recordingRenderers(): { renderers: PaneRenderers; calls: RenderCall[] } {
  const calls: RenderCall[] = [];
  const make =
    (name: RendererName, read?: (app: AppModule) => unknown) =>
    (target: HTMLElement, app: AppModule): void => {
      read?.(app);
      calls.push({ name, target: target.id, app });
      target.textContent = name;
    };
  return {
    calls,
    renderers: {
      // Like the real tree, only the file list reads the filter.
      renderTree: make('renderTree', (app) => app.treeFilter.value),
      renderPlanList: make('renderPlanList'),
      renderCodeView: make('renderCodeView'),
      renderPlanEditor: make('renderPlanEditor'),
      renderSidePane: make('renderSidePane'),
      renderSearch: make('renderSearch'),
    },
  };
}

let review: ReviewModule;
let app: AppModule;
let root: HTMLElement;
let rec: ReturnType<typeof recordingRenderers>;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  root = document.getElementById('app') as HTMLElement;
  review = createReview();
  app = createApp({ bridge: BRIDGE, review });
  rec = recordingRenderers();
});

function mount(module: AppModule = app): void {
  mountFrame(root, module, review, rec.renderers);
}

function $<E extends Element = HTMLElement>(selector: string): E {
  const found = root.querySelector<E>(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
}

function type(field: HTMLInputElement, text: string): void {
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function project(over: Partial<ProjectInfo>): ProjectInfo {
  return {
    label: 'shop',
    stack: null,
    stackLabel: 'unknown',
    language: 'text',
    confidence: 0,
    evidence: [],
    layoutRoots: [],
    ...over,
  };
}

describe('frame element tree', () => {
  it('builds the shell, top bar, panes and status bar', () => {
    mount();
    const shell = $('#app > .shell');
    expect([...shell.children].map((e) => `${e.tagName}.${e.className}`)).toEqual([
      'HEADER.topbar',
      'MAIN.body',
      'FOOTER.statusbar',
    ]);
    expect([...$('.topbar').children].map((e) => e.className)).toEqual(['brand', 'controls', 'btn side-toggle', 'more']);
    expect([...$('.brand').children].map((e) => [e.className, e.textContent])).toEqual([
      ['logo', '◈'],
      ['title', 'Glimra Code Viewer'],
      ['tag', 'read-only reviewer'],
    ]);
    // The app's name is the page's heading; the panes and fields have names.
    expect($('.brand .title').tagName).toBe('H1');
    expect([...document.querySelectorAll('aside')].map((a) => a.getAttribute('aria-label'))).toEqual(['Files', 'Review']);
    expect($('#mcp-url').getAttribute('aria-label')).toBe('MCP server URL');
    expect($('#status').getAttribute('role')).toBe('status');
    expect(
      [...$('.controls').children].map((e) => [e.tagName, e.id, e.className, e.textContent?.trim()]),
    ).toEqual([
      ['BUTTON', '', 'btn primary', 'Open folder…'],
      ['BUTTON', '', 'btn ghost', 'Demo'],
      ['SPAN', 'stack-badge', 'stack-badge', ''],
      ['DIV', '', 'spacer', ''],
      ['LABEL', '', 'toggle', '◉ Live handoff'],
      ['INPUT', 'mcp-url', 'url', ''],
      ['BUTTON', '', 'btn', 'Connect MCP'],
      ['BUTTON', '', 'btn', 'Audit'],
      ['BUTTON', '', 'btn accent', 'Export review'],
    ]);
    expect([...$('.body').children].map((e) => `${e.tagName}.${e.className}`)).toEqual([
      'ASIDE.pane tree-pane',
      'SECTION.pane center-pane',
      'ASIDE.pane side-pane',
      'DIV.splitter tree-splitter',
      'DIV.splitter side-splitter',
    ]);
    expect([...$('.tree-pane').children].map((e) => `${e.tagName}#${e.id}.${e.className}`)).toEqual([
      'DIV#.mode-tabs',
      'INPUT#tree-filter.filter',
      'DIV#tree.tree',
    ]);
    expect([...$('.mode-tabs').children].map((e) => [e.tagName, e.id, e.className, e.textContent])).toEqual([
      ['BUTTON', 'tab-files', 'mode-tab active', 'Files'],
      ['BUTTON', 'tab-plans', 'mode-tab', 'Plans'],
      ['BUTTON', 'tab-search', 'mode-tab', 'Search'],
      // Hidden until the folder has changes to show.
      ['BUTTON', 'tab-changes', 'mode-tab', 'Changes'],
    ]);
    expect($('.center-pane > div').id).toBe('center');
    expect([...$('.side-pane').children].map((e) => e.id)).toEqual(['resume', 'side']);
    expect($('.statusbar > span').id).toBe('status');
  });

  it('carries the tooltips and field attributes, and no binding attributes', () => {
    app.mcpUrl.value = 'http://127.0.0.1:9000';
    mount();
    expect($('.btn.ghost').title).toBe('Load a demo project');
    expect($('.toggle').title).toBe('Stream each comment to .glimra/review/live.jsonl as you write it');
    const box = $<HTMLInputElement>('.toggle > input');
    expect([box.id, box.type, box.checked]).toEqual(['live-toggle', 'checkbox', false]);
    expect($('.toggle > span').textContent).toBe('◉ Live handoff');
    const url = $<HTMLInputElement>('#mcp-url');
    expect([url.value, url.getAttribute('spellcheck')]).toEqual(['http://127.0.0.1:9000', 'false']);
    const filter = $<HTMLInputElement>('.filter');
    expect([filter.placeholder, filter.getAttribute('spellcheck'), filter.value]).toEqual([
      'Filter files…',
      'false',
      '',
    ]);
    const leftovers = [...root.querySelectorAll('*')].flatMap((e) =>
      [...e.attributes].filter((a) => /^[@?.]/.test(a.name) || a.value.includes('__qv_')).map((a) => a.name),
    );
    expect(leftovers).toEqual([]);
  });
});

describe('frame bindings', () => {
  const ACTIONS = ['openFolder', 'loadDemo', 'connectMcp', 'runAudit', 'exportBundle'] as const;
  type Action = (typeof ACTIONS)[number];

  it.each<[string, Action]>([
    ['.btn.primary', 'openFolder'],
    ['.btn.ghost', 'loadDemo'],
    ['.controls > .btn:nth-of-type(3)', 'connectMcp'],
    ['.controls > .btn:nth-of-type(4)', 'runAudit'],
    ['.btn.accent', 'exportBundle'],
  ])('clicking %s calls %s and nothing else', (selector, action) => {
    const spies = Object.fromEntries(ACTIONS.map((name) => [name, vi.fn(async () => null)]));
    mount({ ...app, ...spies } as AppModule);
    $(selector).click();
    for (const name of ACTIONS) expect(spies[name], name).toHaveBeenCalledTimes(name === action ? 1 : 0);
  });

  it('writes the typed URL and filter untrimmed, and never writes them back', () => {
    mount();
    const url = $<HTMLInputElement>('#mcp-url');
    type(url, ' http://localhost:8000/ ');
    expect(app.mcpUrl.value).toBe(' http://localhost:8000/ ');
    type($<HTMLInputElement>('.filter'), '  routes ');
    expect(app.treeFilter.value).toBe('  routes ');

    app.mcpUrl.value = 'http://elsewhere';
    expect(url.value).toBe(' http://localhost:8000/ ');
  });

  it('sets liveHandoff from the checkbox, also through its label', () => {
    mount();
    const box = $<HTMLInputElement>('#live-toggle');
    box.click();
    expect([box.checked, app.liveHandoff.value]).toEqual([true, true]);
    $('.toggle > span').click();
    expect([box.checked, app.liveHandoff.value]).toEqual([false, false]);
  });

  it('sets the pane mode from the tabs and moves the highlight', () => {
    mount();
    const files = $('#tab-files');
    const plans = $('#tab-plans');
    const search = $('#tab-search');
    const highlight = () => [files, plans, search].map((tab) => tab.classList.contains('active'));
    expect(highlight()).toEqual([true, false, false]);
    plans.click();
    expect([app.paneMode.value, ...highlight()]).toEqual(['plans', false, true, false]);
    search.click();
    expect([app.paneMode.value, ...highlight()]).toEqual(['search', false, false, true]);
    files.click();
    expect([app.paneMode.value, ...highlight()]).toEqual(['files', true, false, false]);
  });
});

describe('status line', () => {
  it.each([
    ['', 'Ready.', 'Ready.'],
    ['Reading tree…', 'Opened shop.', '⏳ Reading tree…  ·  Opened shop.'],
    ['', '<b>x</b> & y', '<b>x</b> & y'],
    ['<i>', '', '⏳ <i>  ·  '],
  ])('busy %j, message %j → %j', (busy, message, shown) => {
    mount();
    batch(() => {
      app.busy.value = busy;
      app.statusMsg.value = message;
    });
    const status = $('#status');
    expect(status.textContent).toBe(shown);
    expect(status.children).toHaveLength(0);
    expect(statusText(busy, message)).toBe(shown);
  });

  it('starts with the initial message and follows busy back to idle', () => {
    mount();
    const status = $('#status');
    expect(status.textContent).toBe('Open a Glimra project folder to begin.');
    app.busy.value = 'Exporting…';
    expect(status.textContent).toBe('⏳ Exporting…  ·  Open a Glimra project folder to begin.');
    app.busy.value = '';
    expect(status.textContent).toBe('Open a Glimra project folder to begin.');
  });

  it('reads out each new message, and one comment added or removed, through the polite live region', () => {
    mount();
    const region = document.getElementById('announce') as HTMLElement;
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.textContent).toBe('');
    app.statusMsg.value = 'Opened shop.';
    expect(region.textContent).toBe('Opened shop.');
    const comment = (id: string, start: number, end: number) => ({
      id, file: 'app.py', language: 'python', range: { start, end }, snippet: '', severity: 'note', body: 'b', tags: [], ragContext: [], createdAt: null,
    });
    review.comments.value = [comment('a', 3, 3)];
    expect(region.textContent).toBe('Comment added on app.py line 3');
    review.comments.value = [comment('a', 3, 3), comment('b', 4, 9)];
    expect(region.textContent).toBe('Comment added on app.py lines 4–9');
    review.comments.value = [comment('b', 4, 9)];
    expect(region.textContent).toBe('Comment removed from app.py line 3');
    // A review loaded or cleared whole is not read out comment by comment.
    review.comments.value = [comment('c', 1, 1), comment('d', 2, 2)];
    expect(region.textContent).toBe('Comment removed from app.py line 3');
    // The same text again is changed, so it is read again.
    app.statusMsg.value = 'Comment removed from app.py line 3';
    expect(region.textContent).toBe('Comment removed from app.py line 3\u00a0');
  });

  it('shows a retry button only beside the message it belongs to', async () => {
    mount();
    let runs = 0;
    batch(() => {
      app.statusMsg.value = 'Downloaded.';
      app.retryDownload.value = { status: 'Downloaded.', label: 'Download review.json', run: async () => void (runs += 1) };
    });
    const button = $('#status-action button');
    expect(button.textContent).toBe('Download review.json');
    button.click();
    expect(runs).toBe(1);
    app.statusMsg.value = 'Something else.';
    expect($('#status-action').children).toHaveLength(0);
  });
});

describe('stack badge', () => {
  it.each<[string, Partial<ProjectInfo>, string, string, string]>([
    [
      'a detected stack',
      { stack: 'python', stackLabel: 'glimra-python', confidence: 0.9, evidence: ['layout marker matched', 'glimra dependency declared'] },
      'badge ok',
      'layout marker matched, glimra dependency declared',
      'glimra-python · 90%',
    ],
    ['no stack', { stackLabel: 'unknown', confidence: 0.4, evidence: ['weak hint'] }, 'badge warn', 'weak hint', 'unknown'],
    ['a half percent, rounded up', { stack: 'php', stackLabel: 'glimra-php', confidence: 0.125 }, 'badge ok', '', 'glimra-php · 13%'],
    ['full confidence', { stack: 'js', stackLabel: 'glimra-js', confidence: 1 }, 'badge ok', '', 'glimra-js · 100%'],
    ['markup in the label', { stack: 'x', stackLabel: '<i>x</i>', confidence: 0.5, evidence: ['"a" & <b>'] }, 'badge ok', '"a" & <b>', '<i>x</i> · 50%'],
  ])('%s', (_case, over, className, tooltip, text) => {
    mount();
    const badge = $('#stack-badge');
    expect(badge.childNodes).toHaveLength(0);
    review.project.value = project(over);
    expect(badge.children).toHaveLength(1);
    const span = badge.children[0] as HTMLElement;
    expect([span.tagName, span.className, span.title, span.textContent]).toEqual(['SPAN', className, tooltip, text]);
    expect(span.children).toHaveLength(0);
    expect(badgeText(review.project.value as ProjectInfo)).toBe(text);

    review.project.value = project({ stackLabel: 'again' });
    expect(badge.children).toHaveLength(1);
    review.project.value = null;
    expect(badge.childNodes).toHaveLength(0);
  });

  it('shows the demo project through the real Demo action', () => {
    mount();
    $('.btn.ghost').click();
    const span = $('#stack-badge > span');
    expect([span.className, span.textContent]).toEqual(['badge ok', 'glimra-python · 90%']);
  });
});

describe('pane effects', () => {
  const seen = () => rec.calls.map((c) => `${c.name}→${c.target}`);

  it('renders the three panes in order, into their elements, with the app module', () => {
    mount();
    expect(seen()).toEqual(['renderTree→tree', 'renderCodeView→center', 'renderSidePane→side']);
    expect(rec.calls.every((c) => c.app === app)).toBe(true);
    expect([$('#tree'), $('#center'), $('#side')].map((e) => e.textContent)).toEqual([
      'renderTree',
      'renderCodeView',
      'renderSidePane',
    ]);
  });

  // Between panes the order follows the runtime's subscriber order, so compare sorted.
  it('switches the left and centre renderers with the pane mode, never the side pane', () => {
    mount();
    rec.calls.length = 0;
    app.paneMode.value = 'plans';
    expect(seen().sort()).toEqual(['renderPlanEditor→center', 'renderPlanList→tree']);
    rec.calls.length = 0;
    app.paneMode.value = 'plans';
    expect(seen()).toEqual([]);
    app.paneMode.value = 'files';
    expect(seen().sort()).toEqual(['renderCodeView→center', 'renderTree→tree']);
    expect([$('#tree'), $('#center')].map((e) => e.textContent)).toEqual(['renderTree', 'renderCodeView']);
  });

  it('shows the search list on the left and the code in the centre, the file filter hidden', () => {
    mount();
    rec.calls.length = 0;
    app.paneMode.value = 'search';
    expect(seen().sort()).toEqual(['renderCodeView→center', 'renderSearch→tree']);
    expect($<HTMLInputElement>('.filter').hidden).toBe(true);
    app.paneMode.value = 'files';
    expect($<HTMLInputElement>('.filter').hidden).toBe(false);
  });

  it('re-renders a pane when a signal its renderer read changes, and only then', () => {
    mount();
    rec.calls.length = 0;
    type($<HTMLInputElement>('.filter'), 'users');
    expect(seen()).toEqual(['renderTree→tree']);

    $('#tab-plans').click();
    rec.calls.length = 0;
    type($<HTMLInputElement>('.filter'), 'orm');
    expect(seen()).toEqual([]);
    $('#tab-files').click();
    expect(seen().sort()).toEqual(['renderCodeView→center', 'renderTree→tree']);
  });
});

describe('style sheet', () => {
  const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'styles.css'), 'utf8');
  const style = document.createElement('style');
  style.textContent = css;
  document.head.append(style);
  const sheet = style.sheet as CSSStyleSheet;
  const norm = (selector: string) => selector.replace(/\s*>\s*/g, '>').replace(/\s+/g, ' ').trim();

  type Found = { rule: CSSStyleRule; media: string | null };
  const rules: Found[] = [];
  for (const rule of [...sheet.cssRules]) {
    if (rule instanceof CSSStyleRule) rules.push({ rule, media: null });
    else if (rule instanceof CSSMediaRule)
      for (const inner of [...rule.cssRules])
        if (inner instanceof CSSStyleRule) rules.push({ rule: inner, media: rule.conditionText || rule.media.mediaText });
  }
  const declared = (selector: string, property: string, media: string | null = null): string[] =>
    rules
      .filter((f) => f.media === media && f.rule.selectorText.split(',').map(norm).includes(norm(selector)))
      .map((f) => f.rule.style.getPropertyValue(property).trim())
      .filter((v) => v !== '');

  const THEME: [string, string, string | null][] = [
    ['--bg', '#0f1115', '#f6f7f9'],
    ['--bg-2', '#151922', '#eef0f3'],
    ['--bg-3', '#1b2029', '#e6e9ee'],
    ['--panel', '#12161d', '#ffffff'],
    ['--border', '#262d38', '#dde1e7'],
    ['--border-2', '#333c49', '#cbd1da'],
    ['--fg', '#d7dce4', '#1c2430'],
    ['--fg-dim', '#8c96a4', '#5a6472'],
    ['--fg-mute', '#768293', '#646e7d'],
    ['--accent', '#35d29a', '#1b7756'],
    ['--accent-2', '#2aa3ff', '#006abb'],
    ['--warn', '#e0a844', '#7e5815'],
    ['--bad', '#e85d61', '#bd1b20'],
    ['--ok', '#35d29a', '#1b7756'],
    ['--sel', '#22303a', '#dbeafe'],
    ['--on-accent', '#06231a', '#ffffff'],
    ['--focus', '#2aa3ff', '#006abb'],
    ['--font', '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Ubuntu, sans-serif', null],
    ['--mono', '"SF Mono", "JetBrains Mono", "Fira Code", ui-monospace, Menlo, Consolas, monospace', null],
    ['--tok-comment', '#8f96a2', '#626976'],
    ['--tok-string', '#9ece6a', '#2d7730'],
    ['--tok-keyword', '#7aa2f7', '#2b5fd9'],
    ['--tok-number', '#e0a25f', '#a55200'],
    ['--tok-fn', '#7dcfff', '#0b7285'],
    ['--tok-key', '#bb9af7', '#7b3fe4'],
  ];

  it.each(THEME)('%s is %s dark and %s light in both light cases', (name, dark, light) => {
    expect(declared(':root', name)).toEqual([dark]);
    const asLight = light === null ? [] : [light];
    expect(declared(':root[data-theme="light"]', name)).toEqual(asLight);
    expect(declared(':root:not([data-theme="dark"])', name, '(prefers-color-scheme: light)')).toEqual(asLight);
  });

  it('uses the generic font families in the desktop app, where the named ones cost start-up', () => {
    expect(declared(':root[data-host="desktop"]', '--font')).toEqual(['sans-serif']);
    expect(declared(':root[data-host="desktop"]', '--mono')).toEqual(['monospace']);
  });

  it('has one width-dependent rule, the tag giving way below 1440 px, and the colour-scheme media query', () => {
    const media = [...sheet.cssRules].filter((r) => r instanceof CSSMediaRule).map((r) => (r as CSSMediaRule).media.mediaText);
    expect(media).toEqual(['(prefers-color-scheme: light)', '(max-width: 1439px)']);
  });

  it.each<[string, string, string]>([
    ['*', 'box-sizing', 'border-box'],
    ['body', 'font-size', '13px'],
    ['.shell', 'flex-direction', 'column'],
    ['.body', 'grid-template-columns', 'var(--tree-w, 260px) minmax(0, 1fr) var(--side-w, 340px)'],
    ['.body', 'min-height', '0'],
    ['.pane', 'overflow', 'auto'],
    ['.tree', 'overflow', 'auto'],
    ['.side-pane', 'border-left', '1px solid var(--border)'],
    ['.side-pane', 'background', 'var(--panel)'],
    ['.statusbar', 'font-family', 'var(--mono)'],
    ['.btn.primary', 'color', 'var(--on-accent)'],
    ['.mode-tab.active', 'border-bottom-color', 'transparent'],
    ['.badge.ok', 'color', 'var(--ok)'],
    ['.badge.warn', 'border-color', 'color-mix(in srgb, var(--warn) 40%, var(--border-2))'],
    ['.status-dot.bad', 'color', 'var(--bad)'],
    ['.comment.sev-must-fix', 'border-left', '3px solid var(--bad)'],
    ['.comment.sev-should', 'border-left', '3px solid var(--warn)'],
    ['.comment.sev-question', 'border-left', '3px solid var(--accent-2)'],
    ['.comment.sev-note', 'border-left', '3px solid var(--fg-mute)'],
    ['.tree-row.active', 'background', 'var(--sel)'],
    ['.cl.sel', 'background', 'var(--sel)'],
    ['.cl.has-comment', 'box-shadow', 'inset 3px 0 0 var(--accent)'],
    ['.code-banner', 'position', 'sticky'],
    ['.cl', 'grid-template-columns', '52px 14px 1fr'],
    ['.src', 'white-space', 'pre'],
    ['.tok-comment', 'font-style', 'italic'],
    ['.tok-key', 'color', 'var(--tok-key)'],
    ['.inline-composer', 'margin', '4px 12px 8px 52px'],
    ['.live-strip.on .dot', 'background', 'var(--accent)'],
    ['.plan-head .dirty', 'color', 'var(--warn)'],
    ['.plan-split', 'grid-template-columns', '1fr 1fr'],
    ['.plan-src', 'line-height', '1.6'],
    ['.markdown h1', 'font-size', '20px'],
    ['.markdown pre code', 'padding', '0'],
  ])('%s sets %s: %s', (selector, property, value) => {
    // Compare as the parser normalises values (colours to rgb(), 0 to 0px).
    const probe = document.createElement('div').style;
    probe.setProperty(property, value);
    expect(declared(selector, property)).toContain(probe.getPropertyValue(property) || value);
  });

  it('has a rule for every selector the views rely on', () => {
    const selectors = `html|body|#app|.topbar|.brand|.logo|.title|.tag|.controls|.spacer|.stack-badge|.url|.toggle|
      .tree-pane|.center-pane|#center|.btn:hover|.btn.accent|.btn.small|.btn.ghost|.icon-btn|.icon-btn:hover|
      .icon-btn.danger:hover|.link-btn|.input|.input.area|.filter|.row|.mode-tabs|.mode-tab|.card|.card.grow|
      .card-title|.count|.empty|.muted|.placeholder|.placeholder h2|.placeholder code|.badge|.chip|.tag-chip|
      .status-dot|.status-dot.ok|.status-dot.warn|.status-dot.muted|.c-ground|.tree-row.layout .nm|.cl:hover|
      .live-strip|.live-strip .dot|.live-strip code|.live-strip.on|.layout-chips|.tree-row|.tree-row:hover|
      .tree-row .twist|.tree-row .ic|.tree-row .nm|.tree-row .dir|.tree-row.dir>.nm|.plan-list-head|.code-header|
      .code-header .path|.code-header .lang|.code-header .hint|.sel-info|.code|.ln|.ln:hover|.cm|.tok-string|
      .tok-keyword|.tok-number|.tok-fn|.inline-composer .input|.ic-head|.ic-row|.ic-row select|.ic-actions|
      .ground-inline|.comment-list|.comment|.c-head|.c-file|.c-where|.c-body|.c-tags|.audit-facts|.audit-facts b|
      .mcp-results|.hit|.hit:hover|.hit-score|.plan-editor|.plan-head|.plan-head .path|.plan-preview|.markdown h2|
      .markdown h3|.markdown h4|.markdown p|.markdown ul|.markdown code|.markdown pre`
      .split('|')
      .map((s) => s.trim());
    const present = new Set(rules.flatMap((f) => f.rule.selectorText.split(',').map(norm)));
    expect(selectors.filter((s) => !present.has(norm(s)))).toEqual([]);
  });
});
