// `html` against lit-html's `render`, both building a five-hole card into a
// fresh container 1,000 times. "First render" gives every call a strings
// array never seen before, so both parse the template each time; "re-render"
// reuses one call site, so both clone a cached template and bind the values.
//
// Usage: html.ts jsdom|happy-dom

import { DOM_KINDS, installDom, type DomKind } from '../dom';
import { check, compare, emit, type Row } from '../harness';

const kind = process.argv[2] as DomKind;
if (!DOM_KINDS.includes(kind)) throw new Error(`usage: html.ts ${DOM_KINDS.join('|')}`);
const close = await installDom(kind);

// Loaded only now that the DOM globals exist.
const { html } = await import('../../ui/runtime/html');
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

const rows: Row[] = [];
for (const fresh of [true, false]) {
  const title = fresh ? 'first render (parse, clone, bind)' : 're-render of one call site (clone, bind)';
  const cells = compare([
    { label: 'ours', op: thousand(mountOurs, fresh) },
    { label: 'lit-html', op: thousand(mountLit, fresh) },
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
