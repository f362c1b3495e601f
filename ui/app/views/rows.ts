// A windowed list of equal-height rows inside a scrolling element. Only the
// rows near the viewport exist; sized gaps stand in for the others, so the
// scroll height is exact and the wheel and the scroll bar behave as over a
// full list. One row may carry an element right after it (the code view's
// composer): that row is always built, so its element is never detached and
// keeps its focus and typed text while the user scrolls away. So is the row
// holding the keyboard focus.
//
// Rows are numbered from 1. `build` must be a pure function of the index and
// the caller's state; the caller updates built rows itself (`rows`).

/** Rows built beyond each edge of the viewport. */
const OVERSCAN = 24;
/** Rows assumed visible where nothing is laid out (no viewport height). */
const UNLAID_ROWS = 80;

export interface RowWindowOptions {
  /** The element that scrolls. */
  scroller: HTMLElement;
  /** Where the rows go, after whatever it already holds; may be `scroller`. */
  parent: HTMLElement;
  count: number;
  build: (index: number) => HTMLElement;
  /** Used until a built row has been measured. */
  rowHeight: number;
  /**
   * A list whose rows all change at once (a filter's matches): `parent` is
   * given the whole list's height, so it can keep its layout to itself
   * (`contain: strict`), and the built rows go in a layer of their own
   * (`.rows-layer`). A repaint inside a scroller's own layer costs a good
   * part of a frame when WebKit paints in software; one in a layer the size
   * of the built rows costs little.
   */
  layered?: boolean;
}

export class RowWindow {
  /** The built rows by index. */
  readonly rows = new Map<number, HTMLElement>();
  private readonly scroller: HTMLElement;
  private readonly parent: HTMLElement;
  private count: number;
  private build: (index: number) => HTMLElement;
  private rowHeight: number;
  /** Where the built rows go when layered, inside `parent` after the first gap. */
  private readonly layer: HTMLElement | null;
  private measured = false;
  /** The first gap stays first: it marks where the rows start. */
  private readonly gaps: HTMLDivElement[] = [];
  private first = 1;
  private last = 0;
  private extra: { index: number; el: HTMLElement } | null = null;
  /** A row kept built wherever the window is (the focused one), or 0. */
  private pinned = 0;
  private extraHeight = 0;
  /** The scroller's height when last measured. */
  private viewport = 0;

  constructor(options: RowWindowOptions) {
    this.scroller = options.scroller;
    this.parent = options.parent;
    this.count = options.count;
    this.build = options.build;
    this.rowHeight = options.rowHeight;
    this.parent.append(this.gap(0));
    this.layer = null;
    if (options.layered === true) {
      this.layer = document.createElement('div');
      this.layer.className = 'rows-layer';
      this.parent.append(this.layer);
    }
  }

  /** Index of the row whose element `el` is, or 0. */
  indexOf(el: Element): number {
    for (const [index, row] of this.rows) if (row === el) return index;
    return 0;
  }

  /** A minimum width for the list (e.g. the widest row), so scrolling never changes the scroll width. */
  setMinWidth(width: string): void {
    this.gaps[0].style.minWidth = width;
  }

  /**
   * New rows altogether, shown from the top: every built row is dropped and
   * the first screen built. Sized from the last measured viewport, so a
   * keystroke forces no layout before the new rows are in.
   */
  reset(count: number, build: (index: number) => HTMLElement): void {
    if (this.scroller.scrollTop !== 0) this.scroller.scrollTop = 0;
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
    this.extra?.el.remove();
    this.count = count;
    this.build = build;
    this.extra = null;
    this.pinned = 0;
    const screen = this.viewport > 0 ? Math.ceil(this.viewport / this.rowHeight) : UNLAID_ROWS;
    this.first = 1;
    this.last = Math.min(count, screen + OVERSCAN);
    this.reconcile();
  }

  /**
   * New rows in place of the old, at the same scroll position (a tree whose
   * folder opened or closed). `build` may hand back an element built before,
   * for a row that only moved: it stays where it is in the document. `keep`
   * is the index, among the new rows, of a row to build whatever is shown
   * (the focused one), or 0.
   */
  renumber(count: number, build: (index: number) => HTMLElement, keep = 0): void {
    const old = new Set(this.rows.values());
    this.rows.clear();
    this.count = count;
    this.build = build;
    if (this.extra !== null && this.extra.index > count) {
      this.extra.el.remove();
      this.extra = null;
    }
    const [a, b] = this.visible(this.scroller.scrollTop);
    this.first = Math.max(1, a - OVERSCAN);
    this.last = Math.min(count, b + OVERSCAN);
    const wanted = this.wanted(keep > 0 && keep <= count ? keep : 0);
    for (const index of wanted) {
      const row = build(index);
      this.rows.set(index, row);
      old.delete(row);
    }
    // Rows that went go before any is inserted, so the ones that stay never move.
    for (const row of old) row.remove();
    this.reconcile(wanted);
  }

  /** Puts `el` right after row `index` (building that row), or removes the element with null. */
  setExtra(index: number | null, el: HTMLElement | null): void {
    if (this.extra !== null && this.extra.el !== el) this.extra.el.remove();
    this.extra = index !== null && el !== null && index >= 1 && index <= this.count ? { index, el } : null;
    this.extraHeight = 0;
    this.reconcile();
  }

  /** Keeps row `index` built while the window moves away from it (0: none), so focus on it or in it survives scrolling. */
  pin(index: number): void {
    if (this.pinned === index) return;
    this.pinned = index;
    this.reconcile();
  }

  /** Re-windows around the current scroll position (call on scroll and resize). */
  update(): void {
    this.measure();
    const [a, b] = this.visible(this.scroller.scrollTop);
    // Still well inside the built range: nothing to do.
    const inside = a >= this.first && b <= this.last;
    const roomAbove = this.first === 1 || a - this.first >= OVERSCAN / 2;
    const roomBelow = this.last === this.count || this.last - b >= OVERSCAN / 2;
    if (inside && roomAbove && roomBelow) return;
    this.first = Math.max(1, a - OVERSCAN);
    this.last = Math.min(this.count, b + OVERSCAN);
    this.reconcile();
  }

  /** Scrolls rows `from`..`to` into view (from at the top when they do not fit) and builds them. */
  reveal(from: number, to = from): void {
    this.measure();
    const view = this.scroller.clientHeight;
    const top = this.offsetOf(from);
    const bottom = this.offsetOf(to) + this.rowHeight + (this.extra !== null && this.extra.index === to ? this.extraHeight : 0);
    const current = this.scroller.scrollTop;
    let next = current;
    if (view <= 0 || bottom - top > view) next = top;
    else if (top < current) next = top;
    else if (bottom > current + view) next = bottom - view;
    if (next !== current) this.scroller.scrollTop = next;
    // Where nothing is laid out the scroll position stays 0; window around the target instead.
    const [a, b] = view > 0 ? this.visible(this.scroller.scrollTop) : [from, Math.max(to, from + UNLAID_ROWS)];
    this.first = Math.max(1, a - OVERSCAN);
    this.last = Math.min(this.count, b + OVERSCAN);
    this.reconcile();
  }

  /** Whole rows the viewport holds, at least one (a page for PageUp/PageDown). */
  pageRows(): number {
    this.measure();
    const view = this.scroller.clientHeight;
    return view > 0 ? Math.max(1, Math.floor(view / this.rowHeight) - 1) : UNLAID_ROWS;
  }

  /** Top of row `index` in the scroller's content, in pixels. */
  offsetOf(index: number): number {
    const shift = this.extra !== null && index > this.extra.index ? this.extraHeight : 0;
    return this.top() + (index - 1) * this.rowHeight + shift;
  }

  private top(): number {
    const gap = this.gaps[0];
    const s = this.scroller.getBoundingClientRect();
    return gap.getBoundingClientRect().top - s.top - this.scroller.clientTop + this.scroller.scrollTop;
  }

  private measure(): void {
    if (!this.measured) {
      const row = this.rows.values().next().value;
      const height = row?.getBoundingClientRect().height ?? 0;
      if (height > 0) {
        this.rowHeight = height;
        this.measured = true;
      }
    }
    if (this.extra !== null) {
      const el = this.extra.el;
      const style = getComputedStyle(el);
      this.extraHeight =
        el.getBoundingClientRect().height + (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0);
    }
  }

  /** First and last row index in the viewport when scrolled to `scrollTop`. */
  private visible(scrollTop: number): [number, number] {
    const view = this.scroller.clientHeight;
    this.viewport = view;
    if (view <= 0) return [1, UNLAID_ROWS];
    const top0 = this.top();
    const at = (y: number): number => {
      let index = Math.floor((y - top0) / this.rowHeight) + 1;
      if (this.extra !== null && index > this.extra.index) {
        index = Math.max(this.extra.index, Math.floor((y - top0 - this.extraHeight) / this.rowHeight) + 1);
      }
      return Math.min(Math.max(index, 1), Math.max(this.count, 1));
    };
    return [at(scrollTop), at(scrollTop + view)];
  }

  private gap(i: number): HTMLDivElement {
    let gap = this.gaps[i];
    if (gap === undefined) {
      gap = document.createElement('div');
      gap.className = 'rows-gap';
      gap.setAttribute('aria-hidden', 'true');
      this.gaps[i] = gap;
    }
    return gap;
  }

  /** Index of the built row holding the keyboard focus, or 0. */
  private focused(): number {
    const active = this.parent.ownerDocument.activeElement;
    if (active === null || active === this.parent.ownerDocument.body) return 0;
    for (const [index, row] of this.rows) if (row.contains(active)) return index;
    return 0;
  }

  /** The window's indices, with the row carrying the extra, the pinned row and `also` (when not 0) outside it, ascending. */
  private wanted(also: number): number[] {
    const pinned = [...new Set([this.extra?.index ?? 0, this.pinned, also])].filter((i) => i > 0 && i <= this.count);
    pinned.sort((x, y) => x - y);
    const wanted: number[] = [];
    for (const i of pinned) if (i < this.first) wanted.push(i);
    for (let i = this.first; i <= this.last; i++) wanted.push(i);
    for (const i of pinned) if (i > this.last) wanted.push(i);
    return wanted;
  }

  /** Builds and removes rows so that exactly the window (and the rows pinned) exists. */
  private reconcile(given?: number[]): void {
    const wanted = given ?? this.wanted(this.focused());

    const wantedSet = new Set(wanted);
    for (const [index, row] of this.rows) {
      if (!wantedSet.has(index)) {
        row.remove();
        this.rows.delete(index);
      }
    }

    // The sequence of children: gap, rows (and the extra), a gap wherever rows are missing.
    const sequence: HTMLElement[] = [];
    let gaps = 0;
    const pushGap = (rows: number): void => {
      const gap = this.gap(gaps++);
      const height = `${rows * this.rowHeight}px`;
      if (gap.style.height !== height) gap.style.height = height;
      sequence.push(gap);
    };
    let previous = 0;
    pushGap(wanted.length > 0 ? wanted[0] - 1 : 0);
    for (const index of wanted) {
      if (index > previous + 1 && previous > 0) pushGap(index - previous - 1);
      let row = this.rows.get(index);
      if (row === undefined) {
        row = this.build(index);
        this.rows.set(index, row);
      }
      sequence.push(row);
      if (this.extra !== null && this.extra.index === index) sequence.push(this.extra.el);
      previous = index;
    }
    const trailing = previous < this.count && previous > 0;
    if (trailing) pushGap(this.count - previous);
    for (let i = gaps; i < this.gaps.length; i++) this.gaps[i].remove();
    this.gaps.length = Math.max(gaps, 1);

    if (this.layer === null) {
      place(this.parent, sequence, this.gaps[0].parentNode === this.parent ? this.gaps[0] : null);
      return;
    }
    const height = `${this.count * this.rowHeight + (this.extra !== null ? this.extraHeight : 0)}px`;
    if (this.parent.style.height !== height) this.parent.style.height = height;
    // The first gap and the trailing one stay outside the layer, which spans only the rows built.
    const outside = [sequence[0], this.layer];
    const last = trailing ? sequence.pop() : undefined;
    if (last !== undefined) outside.push(last);
    place(this.layer, sequence.slice(1), this.layer.firstChild);
    place(this.parent, outside, this.gaps[0].parentNode === this.parent ? this.gaps[0] : null);
  }
}

/**
 * Puts `sequence` into `container` in order from `cursor` on. Elements already
 * in order are not moved (a focused field stays focused).
 */
function place(container: HTMLElement, sequence: readonly HTMLElement[], cursor: ChildNode | null): void {
  for (const el of sequence) {
    if (cursor === el) {
      cursor = cursor.nextSibling;
      continue;
    }
    container.insertBefore(el, cursor);
  }
}
