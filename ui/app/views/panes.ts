// The panes' arrangement in the window: the grid's widths and the side
// pane's place (docked, hidden, or a drawer over the code pane) follow the
// layout; the splitters on the panes' edges set the widths.
import { effect } from '../../runtime/signals';
import type { LayoutModule } from '../layout/layout';
import { shownWidths } from '../layout/panes';

/** Keyboard steps of a focused splitter, in pixels. */
const STEP = 16;

function splitter(doc: Document, className: string, label: string): HTMLElement {
  const edge = doc.createElement('div');
  edge.className = `splitter ${className}`;
  edge.setAttribute('role', 'separator');
  edge.setAttribute('aria-orientation', 'vertical');
  edge.setAttribute('aria-label', label);
  edge.tabIndex = 0;
  return edge;
}

/** Drags `edge` to set a width: `sign` is +1 when dragging right widens the pane. */
function bindDrag(edge: HTMLElement, sign: 1 | -1, start: () => number, set: (width: number) => void): void {
  edge.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const from = event.clientX;
    const width = start();
    edge.setPointerCapture(event.pointerId);
    edge.classList.add('dragging');
    const move = (e: PointerEvent) => set(width + sign * (e.clientX - from));
    const end = () => {
      edge.classList.remove('dragging');
      edge.removeEventListener('pointermove', move);
      edge.removeEventListener('pointerup', end);
      edge.removeEventListener('pointercancel', end);
    };
    edge.addEventListener('pointermove', move);
    edge.addEventListener('pointerup', end);
    edge.addEventListener('pointercancel', end);
  });
  edge.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    event.stopPropagation();
    set(start() + sign * (event.key === 'ArrowRight' ? STEP : -STEP));
  });
}

export interface PaneParts {
  body: HTMLElement;
  treePane: HTMLElement;
  sidePane: HTMLElement;
}

/** Follows the window's width and lays the panes out; lives as long as the page. */
export function mountPanes(win: Window, parts: PaneParts, layout: LayoutModule): void {
  const doc = parts.body.ownerDocument;
  const syncWidth = () => {
    layout.windowWidth.value = win.innerWidth;
  };
  win.addEventListener('resize', syncWidth);
  syncWidth();

  // A drag stores the width as shown, so the remembered one is one the window allowed.
  const held = (tree: number, side: number) =>
    shownWidths(layout.windowWidth.peek(), layout.mode.peek(), { tree, side });
  const treeEdge = splitter(doc, 'tree-splitter', 'File pane width');
  bindDrag(treeEdge, 1, () => layout.widths.peek().tree, (w) => {
    layout.treeWidth.value = held(w, layout.widths.peek().side).tree;
  });
  const sideEdge = splitter(doc, 'side-splitter', 'Comments pane width');
  bindDrag(sideEdge, -1, () => layout.widths.peek().side, (w) => {
    layout.sideWidth.value = held(layout.widths.peek().tree, w).side;
  });
  // On the body, not in the panes: a pane scrolls, and its edge must not.
  parts.body.append(treeEdge, sideEdge);

  effect(() => {
    const { tree, side } = layout.widths.value;
    parts.body.style.setProperty('--tree-w', `${tree}px`);
    parts.body.style.setProperty('--side-w', `${side}px`);
    parts.body.dataset.side = layout.mode.value;
    // A focusable separator tells its value: the pane's width, out of the window's.
    const most = String(layout.windowWidth.value);
    for (const [edge, width] of [[treeEdge, tree], [sideEdge, side]] as const) {
      edge.setAttribute('aria-valuemin', '0');
      edge.setAttribute('aria-valuemax', most);
      edge.setAttribute('aria-valuenow', String(width));
      edge.setAttribute('aria-valuetext', `${width} pixels`);
    }
  });
}
