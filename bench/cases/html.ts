// `html` against lit-html's `render` on a five-hole card, 1,000 times.
// "First render" mounts into a fresh container with a strings array never
// seen before, so both parse the template each time; "mount from a cached
// template" reuses one call site, so both clone a cached template and bind
// the values into a fresh container. "Update" hands the same call site new
// values for the same container: lit-html changes the bound parts in place,
// ours builds the card again and replaces the container's children, which is
// how the app's views redraw; and, in a row of its own, ours bound once to
// signals, each update one batch of signal writes (its live update).
//
// Usage: html.ts jsdom|happy-dom

import { DOM_KINDS, installDom, type DomKind } from '../dom';
import { check, compare, emit, type Row } from '../harness';

const kind = process.argv[2] as DomKind;
if (!DOM_KINDS.includes(kind)) throw new Error(`usage: html.ts ${DOM_KINDS.join('|')}`);
const close = await installDom(kind);

// Loaded only now that the DOM globals exist.
const { html } = await import('../../ui/runtime/html');
const { batch, signal } = await import('../../ui/runtime/signals');
const lit = await import('lit-html');

type Tag = (strings: TemplateStringsArray, ...values: unknown[]) => unknown;
const strings = (s: TemplateStringsArray, ..._holes: unknown[]): TemplateStringsArray => s;

// The same literal text serves both libraries: the syntax of these holes
// (plain attribute, `@event`, child) is common to them.
const CARD = strings`<article class=${0} title=${0}>
  <header><button type="button" @click=${0}>${0}</button></header>
  <p>Line <span class="n">${0}</span> of the file</p>
</article>`;

/** A copy that no template cache has seen; lit-html insists on an own `raw`. */
function freshStrings(): TemplateStringsArray {
  return Object.assign(CARD.slice(), { raw: CARD.raw.slice() }) as unknown as TemplateStringsArray;
}

let clicks = 0;
const onClick = (): void => {
  clicks++;
};
function values(i: number): unknown[] {
  return [i % 2 === 0 ? 'card even' : 'card odd', `comment ${i}`, onClick, `Reply ${i}`, i];
}

type Mount = (container: HTMLElement, s: TemplateStringsArray, i: number) => void;
const mountOurs: Mount = (container, s, i) => {
  container.appendChild((html as Tag)(s, ...values(i)) as DocumentFragment);
};
const mountLit: Mount = (container, s, i) => {
  lit.render((lit.html as Tag)(s, ...values(i)) as ReturnType<typeof lit.html>, container);
};

const RENDERS = 1_000;
function thousand(mount: Mount, fresh: boolean): () => void {
  return () => {
    for (let i = 0; i < RENDERS; i++) mount(document.createElement('div'), fresh ? freshStrings() : CARD, i);
  };
}

// Both must build the same visible card with a working listener.
function probe(mount: Mount): string {
  const container = document.createElement('div');
  mount(container, CARD, 7);
  const before = clicks;
  container.querySelector('button')!.dispatchEvent(new Event('click'));
  const article = container.querySelector('article')!;
  const text = (container.textContent ?? '').replace(/\s+/g, ' ').trim();
  return `${article.className}|${article.title}|${text}|${clicks - before}`;
}
const shape = probe(mountOurs);
check('the rendered card', shape === probe(mountLit), shape);

// The same container again and again: lit-html updates its parts in place.
function thousandUpdates(update: Mount): () => void {
  const container = document.createElement('div');
  update(container, CARD, 0);
  return () => {
    for (let i = 0; i < RENDERS; i++) update(container, CARD, i);
  };
}
const updateOurs: Mount = (container, s, i) => {
  container.replaceChildren((html as Tag)(s, ...values(i)) as DocumentFragment);
};
const updateLit: Mount = mountLit;

// Ours, live: the card is bound once to four signals; an update writes them.
function thousandSignalUpdates(): () => void {
  const container = document.createElement('div');
  const live = liveCard(container);
  return () => {
    for (let i = 0; i < RENDERS; i++) live(i);
  };
}
function liveCard(container: HTMLElement): (i: number) => void {
  const [cls, title, , label, n] = values(0);
  const holes = [signal(cls), signal(title), signal(label), signal(n)];
  container.appendChild((html as Tag)(CARD, holes[0], holes[1], onClick, holes[2], holes[3]) as DocumentFragment);
  return (i) => {
    const v = values(i);
    batch(() => {
      holes[0]!.value = v[0];
      holes[1]!.value = v[1];
      holes[2]!.value = v[3];
      holes[3]!.value = v[4];
    });
  };
}
const updateLive: Mount = (() => {
  const cards = new WeakMap<HTMLElement, (i: number) => void>();
  return (container, _s, i) => {
    let live = cards.get(container);
    if (live === undefined) cards.set(container, (live = liveCard(container)));
    live(i);
  };
})();

// After the same updates, both containers show the same card.
function afterUpdates(update: Mount): string {
  const container = document.createElement('div');
  for (const i of [1, 2, 3]) update(container, CARD, i);
  const article = container.querySelector('article')!;
  return `${container.querySelectorAll('article').length}|${article.className}|${article.title}|${(container.textContent ?? '').replace(/\s+/g, ' ').trim()}`;
}
const updated = afterUpdates(updateOurs);
check('the updated card', updated === afterUpdates(updateLit), updated);
check('the card updated through signals', afterUpdates(updateLive) === updated, afterUpdates(updateLive));

const rows: Row[] = [];
const CASES = [
  { title: 'first render (parse, clone, bind) into a fresh element', ours: thousand(mountOurs, true), lit: thousand(mountLit, true) },
  { title: 'mount from a cached template (clone, bind) into a fresh element', ours: thousand(mountOurs, false), lit: thousand(mountLit, false) },
  { title: 'update: the same template, new values, the same element (ours builds it again)', ours: thousandUpdates(updateOurs), lit: thousandUpdates(updateLit) },
  { title: 'update: the same, ours bound once to signals and written in a batch', ours: thousandSignalUpdates(), lit: thousandUpdates(updateLit) },
];
for (const { title, ours, lit: viaLit } of CASES) {
  const cells = compare([
    { label: 'ours', op: ours },
    { label: 'lit-html', op: viaLit },
  ]);
  rows.push({
    group: `html (${kind})`,
    title: `${title}, 5 holes`,
    unit: 'ms',
    per: `per ${RENDERS.toLocaleString('en')} renders`,
    compare: true,
    cells,
  });
  process.stderr.write(`  html (${kind}): ${title}\n`);
}
emit(rows);
await close();
