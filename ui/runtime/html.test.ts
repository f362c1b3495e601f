// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { html, isFragment, isInsideTag, templateCache, toNodes } from './html';
import { currentOwnerList, effect, setOwnerList, signal, type Disposer } from './signals';

/** Serialises a fragment (or node) inside a throwaway container. */
function markup(node: Node): string {
  const box = document.createElement('div');
  box.appendChild(node);
  return box.innerHTML;
}

function first<T extends Element>(fragment: DocumentFragment, selector: string): T {
  const el = fragment.querySelector(selector);
  if (el === null) throw new Error(`no ${selector}`);
  return el as T;
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('isInsideTag', () => {
  it.each<[string, boolean]>([
    ['', false],
    ['text ', false],
    ['<p>', false],
    ['<p class=', true],
    ['<p class="', true],
    ['<p class="a>b ', true],
    ["<p title='say \"hi\"' ", true],
    ['<p title="it\'s"><b>', false],
    ["it's <b>", false],
    ['a < b ', true],
    ['a &lt; b ', false],
    ['<p><!--qv:0-->', false],
    ['<p class="__qv_0__" ', true],
  ])('%j → %s', (text, expected) => {
    expect(isInsideTag(text)).toBe(expected);
  });
});

describe('marker and placeholder positions', () => {
  it.each<[string, () => DocumentFragment, string]>([
    ['child text', () => html`<p>${'x'}</p>`, '<p>x</p>'],
    ['top-level children', () => html`${'a'}<b>${'b'}</b>${'c'}`, 'a<b>b</b>c'],
    ['quoted attribute', () => html`<p class="${'a'}"></p>`, '<p class="a"></p>'],
    ['unquoted attribute', () => html`<p class=${'a'}></p>`, '<p class="a"></p>'],
    ['single-quoted attribute', () => html`<p class='${'a'}'></p>`, '<p class="a"></p>'],
    ['static text around it is lost', () => html`<p class="x ${'a'} y"></p>`, '<p class="a"></p>'],
    ['only the first of two is used', () => html`<p class="${'a'} ${'b'}"></p>`, '<p class="a"></p>'],
    ['attribute name position', () => html`<p ${'a'}></p>`, '<p __qv_0__=""></p>'],
    ['quoted > keeps the tag open', () => html`<p title="a>b" class=${'c'}>${'x'}</p>`, '<p title="a&gt;b" class="c">x</p>'],
    ['apostrophe in text', () => html`<p>it's ${'x'}</p>`, "<p>it's x</p>"],
    ['< in text turns it into a placeholder', () => html`<p>1 < 2 ${'x'}</p>`, '<p>1 &lt; 2 __qv_0__</p>'],
    ['&lt; in text keeps a child position', () => html`<p>1 &lt; 2 ${'x'}</p>`, '<p>1 &lt; 2 x</p>'],
    ['static qv: comment is a marker', () => html`<p><!--qv:1-->${'a'}${'b'}</p>`, '<p>bab</p>'],
    ['other comments stay', () => html`<p><!-- note -->${'a'}</p>`, '<p><!-- note -->a</p>'],
    [
      'positions at several depths, in and around bound elements',
      () =>
        html`${'a'}<ul class=${'u'}><li>${'b'}</li><li><i title=${'t'}>${'i'}</i><br></li></ul><p><b>${'x'}</b>${'y'}</p>${'z'}`,
      'a<ul class="u"><li>b</li><li><i title="t">i</i><br></li></ul><p><b>x</b>y</p>z',
    ],
  ])('%s', (_name, build, expected) => {
    // The first call of a call site walks the clone; later ones go by a plan.
    expect(markup(build())).toBe(expected);
    expect(markup(build())).toBe(expected);
  });

  it('finds the same positions on every call of one call site', () => {
    const row = (cls: unknown, a: unknown, b: unknown): DocumentFragment =>
      html`<div><p class=${cls}>${a}</p><p><b>${b}</b></p></div>`;
    expect(markup(row('x', 1, 2))).toBe('<div><p class="x">1</p><p><b>2</b></p></div>');
    expect(markup(row('y', 'three', null))).toBe('<div><p class="y">three</p><p><b></b></p></div>');
  });

  it.each<[string, () => DocumentFragment]>([
    ['textarea', () => html`<textarea>${'x'}</textarea>`],
    ['title', () => html`<title>${'x'}</title>`],
  ])('leaves a marker inside raw-text %s unbound', (tag, build) => {
    const el = first(build(), tag);
    expect(el.textContent).toBe('<!--qv:0-->');
  });
});

describe('template cache', () => {
  const seen: TemplateStringsArray[] = [];
  const tag = (strings: TemplateStringsArray, ...values: unknown[]): DocumentFragment => {
    seen.push(strings);
    return html(strings, ...values);
  };
  const view = (v: unknown): DocumentFragment => tag`<p class=${v}>${v}</p>`;
  const twin = (v: unknown): DocumentFragment => tag`<p class=${v}>${v}</p>`;

  it('parses a call site once and binds each call separately', () => {
    const create = vi.spyOn(document, 'createElement');
    const a = signal('a');
    const b = signal('b');
    const fa = view(a);
    const fb = view(b);
    expect(create.mock.calls.filter(([name]) => name === 'template')).toHaveLength(1);
    expect(seen[0]).toBe(seen[1]);
    const template = templateCache.get(seen[0]);
    expect(template?.innerHTML).toBe('<p class="__qv_0__"><!--qv:1--></p>');
    a.value = 'a2';
    expect(markup(fa)).toBe('<p class="a2">a2</p>');
    expect(markup(fb)).toBe('<p class="b">b</p>');
    expect(templateCache.get(seen[0])).toBe(template);
  });

  it('keeps identical literals at different call sites apart', () => {
    seen.length = 0;
    view(1);
    twin(1);
    expect(seen[0]).not.toBe(seen[1]);
    expect(templateCache.get(seen[0])).not.toBe(templateCache.get(seen[1]));
  });
});

describe('child values', () => {
  const italic = (): Node => {
    const i = document.createElement('i');
    i.textContent = 'i';
    return i;
  };
  it.each<[string, unknown, string]>([
    ['string, not parsed', '<b>', '&lt;b&gt;'],
    ['zero', 0, '0'],
    ['false', false, 'false'],
    ['true', true, 'true'],
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['element', italic(), '<i>i</i>'],
    ['fragment', html`<i>1</i><i>2</i>`, '<i>1</i><i>2</i>'],
    ['array, flattened, skipping null and false', ['a', 1, null, false, undefined, [['b'], italic()]], 'a1b<i>i</i>'],
  ])('%s', (_name, value, expected) => {
    expect(markup(html`<p>${value}</p>`)).toBe(`<p>${expected}</p>`);
  });

  it('puts an empty text node for null', () => {
    const p = first(html`<p>${null}</p>`, 'p');
    expect(p.childNodes).toHaveLength(1);
    expect(p.firstChild?.nodeType).toBe(Node.TEXT_NODE);
  });

  it('moves a node from where it was', () => {
    const old = document.createElement('div');
    const span = old.appendChild(document.createElement('span'));
    html`<p>${span}</p>`;
    expect(old.childNodes).toHaveLength(0);
  });

  it('keeps a signal as live text, showing even a node as its string form', () => {
    const s = signal<unknown>('one');
    const p = first(html`<p>${s}</p>`, 'p');
    s.value = 'two';
    expect(p.textContent).toBe('two');
    s.value = null;
    expect(p.textContent).toBe('');
    s.value = document.createElement('b');
    expect(p.innerHTML).toBe('[object HTMLElement]');
  });

  // A plain element carrying a placeholder, as though from another template.
  const stray = (): HTMLElement => {
    const el = document.createElement('span');
    el.setAttribute('data-x', '__qv_0__');
    return el;
  };
  it.each<[string, (el: HTMLElement) => unknown]>([
    ['a node', (el) => el],
    ['an array item', (el) => ['text', [el]]],
    [
      'a fragment',
      (el) => {
        const frag = document.createDocumentFragment();
        frag.append('text', el);
        return frag;
      },
    ],
    ['a region result', (el) => () => el],
    ['a nested template\'s attribute', (el) => html`<i title=${el.getAttribute('data-x')}></i>`],
  ])('never binds again what arrives as %s, even text that looks like a placeholder', (_name, wrap) => {
    const render = (el: HTMLElement): DocumentFragment => html`<p title=${() => 'own'}>${'first'}${wrap(el)}</p>`;
    for (const el of [stray(), stray()]) {
      const frag = render(el);
      expect(el.getAttribute('data-x')).toBe('__qv_0__');
      expect(first(frag, 'p').getAttribute('title')).toBe('own');
      const nested = frag.querySelector('i');
      if (nested) expect(nested.title).toBe('__qv_0__');
    }
  });

  it('calls no function for a file name holding the marker inside a nested fragment', () => {
    const called = vi.fn(() => 'bound');
    const row = (name: string) => html`<span class="nm" title=${name}>${name}</span>`;
    const frag = html`<div @click=${called}>${row('file__qv_0__.py')}</div>`;
    expect(first(frag, 'span').getAttribute('title')).toBe('file__qv_0__.py');
    expect(called).not.toHaveBeenCalled();
  });

  it('lets the attribute pass see what a custom element did to the clone', () => {
    customElements.define(
      'qv-stamped',
      class extends HTMLElement {
        constructor() {
          super();
          this.setAttribute('title', '__qv_0__');
        }
      },
    );
    const render = (): DocumentFragment => html`<qv-stamped></qv-stamped><p>${'first'}</p>`;
    for (const frag of [render(), render()]) {
      expect(first(frag, 'qv-stamped').getAttribute('title')).toBe('first');
    }
  });

  it('leaves text a region wrote into the clone as it is', () => {
    // The region reaches the clone through the node inserted before it.
    const render = (el: Element): DocumentFragment =>
      html`<div><p>${el}</p><p><b></b></p>${() => {
        el.parentElement?.nextElementSibling?.firstElementChild?.setAttribute('title', '__qv_0__');
        return null;
      }}</div>`;
    for (const el of [document.createElement('i'), document.createElement('i')]) {
      render(el);
      expect(el.parentElement?.nextElementSibling?.innerHTML).toBe('<b title="__qv_0__"></b>');
    }
  });

  it('binds all child positions before any attribute position', () => {
    const log: string[] = [];
    html`<p title=${() => log.push('attribute')}>${() => log.push('child')}</p>`;
    expect(log).toEqual(['child', 'attribute']);
  });
});

describe('toNodes and isFragment', () => {
  it('flattens values into nodes', () => {
    const frag = html`<i></i><b></b>`;
    const kids = Array.from(frag.childNodes);
    const nodes = toNodes([null, frag, [false, 'x', [0]], true]);
    expect(nodes.slice(0, 2)).toEqual(kids);
    expect(nodes.slice(2).map((n) => n.textContent)).toEqual(['x', '0', 'true']);
  });

  it.each<[string, unknown, boolean]>([
    ['a fragment', document.createDocumentFragment(), true],
    ['an element', document.createElement('p'), false],
    ['a node-type-11 lookalike', { nodeType: 11 }, true],
    ['null', null, false],
  ])('isFragment(%s) → %s', (_name, value, expected) => {
    expect(isFragment(value)).toBe(expected);
  });
});

describe('attribute bindings', () => {
  it('sets plain attributes from values, signals and functions', () => {
    const s = signal<string | null>('on');
    const frag = html`<p a=${1} b=${null} c=${s} d=${() => (s.value ?? 'none').toUpperCase()}></p>`;
    const p = first(frag, 'p');
    expect([p.getAttribute('a'), p.getAttribute('b'), p.getAttribute('c'), p.getAttribute('d')]).toEqual(['1', '', 'on', 'ON']);
    s.value = null;
    expect([p.getAttribute('c'), p.getAttribute('d')]).toEqual(['', 'NONE']);
  });

  it.each<[string, unknown, boolean]>([
    ['true', true, true],
    ['a string', 'x', true],
    ['false', false, false],
    ['0', 0, false],
    ['NaN', NaN, false],
    ['empty string', '', false],
    ['null', null, false],
  ])('?attribute with static %s → present = %s', (_name, value, present) => {
    const input = first<HTMLInputElement>(html`<input ?disabled=${value}>`, 'input');
    expect(input.hasAttribute('disabled')).toBe(present);
    expect(input.hasAttribute('?disabled')).toBe(false);
  });

  it('toggles ?attributes from a signal and a function', () => {
    const on = signal(false);
    const frag = html`<input ?disabled=${on} ?required=${() => !on.value}>`;
    const input = first<HTMLInputElement>(frag, 'input');
    expect([input.hasAttribute('disabled'), input.hasAttribute('required')]).toEqual([false, true]);
    on.value = true;
    expect([input.hasAttribute('disabled'), input.hasAttribute('required')]).toEqual([true, false]);
    expect(input.getAttribute('disabled')).toBe('');
  });

  it('assigns .properties: signals unchanged, function results with null as empty text', () => {
    const s = signal<unknown>(null);
    const f = signal<unknown>(null);
    const obj = { k: 1 };
    const frag = html`<p .once=${obj} .fromsignal=${s} .fromfn=${() => f.value}></p>`;
    const p = first(frag, 'p') as unknown as Record<string, unknown>;
    expect([p.once, p.fromsignal, p.fromfn]).toEqual([obj, null, '']);
    s.value = 7;
    f.value = 8;
    expect([p.fromsignal, p.fromfn]).toEqual([7, 8]);
  });

  it('reaches lower-case properties such as value', () => {
    const text = signal('a');
    const input = first<HTMLInputElement>(html`<input .value=${text}>`, 'input');
    text.value = 'b';
    expect(input.value).toBe('b');
  });

  it('removes prefixed attributes, bound or not, and keeps attributes without a placeholder', () => {
    const frag = html`<p @click="x" ?hidden .foo="1" @input=${'not a function'} class="k" title=${'t'}></p>`;
    expect(markup(frag)).toBe('<p class="k" title="t"></p>');
  });
});

describe('event listeners', () => {
  it('passes the event and flushes the handler writes once', () => {
    const a = signal(0);
    const b = signal(0);
    const sums: number[] = [];
    effect(() => {
      sums.push(a.value + b.value);
    });
    let received: Event | undefined;
    const button = first<HTMLButtonElement>(
      html`<button @click=${(e: Event) => {
        received = e;
        a.value += 1;
        b.value += 1;
      }}></button>`,
      'button',
    );
    button.click();
    expect(sums).toEqual([0, 2]);
    expect(received?.type).toBe('click');
  });

  it('arrives with a lower-cased event type', () => {
    const hit = vi.fn();
    const div = first(html`<div @myEvent=${hit}></div>`, 'div');
    div.dispatchEvent(new Event('myEvent'));
    div.dispatchEvent(new Event('myevent'));
    expect(hit).toHaveBeenCalledOnce();
  });

  it('still flushes the batch when the handler throws, then lets the error leave the listener', () => {
    const s = signal(0);
    const seen: number[] = [];
    effect(() => {
      seen.push(s.value);
    });
    const errors: unknown[] = [];
    const onError = (e: ErrorEvent): void => {
      e.preventDefault();
      errors.push(e.error);
    };
    window.addEventListener('error', onError);
    try {
      const button = first<HTMLButtonElement>(
        html`<button @click=${() => {
          s.value = 1;
          throw new Error('handler');
        }}></button>`,
        'button',
      );
      document.body.appendChild(button);
      button.click();
    } finally {
      window.removeEventListener('error', onError);
    }
    expect(seen).toEqual([0, 1]);
    expect((errors[0] as Error).message).toBe('handler');
  });
});

describe('reactive regions', () => {
  it('renders before its anchor and re-renders when a signal it read changes', () => {
    const items = signal(['a', 'b']);
    const frag = html`<ul><li>first</li>${() => items.value.map((t) => html`<li>${t}</li>`)}<li>last</li></ul>`;
    const ul = first(frag, 'ul');
    expect(ul.innerHTML).toBe('<li>first</li><li>a</li><li>b</li><!----><li>last</li>');
    items.value = ['c'];
    expect(ul.innerHTML).toBe('<li>first</li><li>c</li><!----><li>last</li>');
    items.value = [];
    expect(ul.innerHTML).toBe('<li>first</li><!----><li>last</li>');
  });

  it.each<[string, unknown, string]>([
    ['false', false, ''],
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['0', 0, '0'],
    ['text', '<b>', '&lt;b&gt;'],
  ])('inserts for a %s result: %j', (_name, result, expected) => {
    expect(markup(html`<p>${() => result}</p>`)).toBe(`<p>${expected}<!----></p>`);
  });

  it('disposes the bindings of the previous render', () => {
    const mode = signal('one');
    const count = signal(0);
    const log: string[] = [];
    const p = first(
      html`<p>${() => {
        const m = mode.value;
        return html`<b>${() => {
          log.push(`${m}:${count.value}`);
          return count.value;
        }}</b>`;
      }}</p>`,
      'p',
    );
    mode.value = 'two';
    log.length = 0;
    count.value = 1;
    expect(log).toEqual(['two:1']);
    expect(p.textContent).toBe('1');
  });

  it('installs its own owner list while rendering, restores the outer one, and disposes it on the next render', () => {
    const outer: Disposer[] = [];
    const tick = signal(0);
    const lists: Array<Disposer[] | null> = [];
    const released = vi.fn();
    setOwnerList(outer);
    try {
      html`<p>${() => {
        tick.value;
        const list = currentOwnerList();
        lists.push(list);
        list?.push(released);
        return null;
      }}</p>`;
      expect(currentOwnerList()).toBe(outer);
    } finally {
      setOwnerList(null);
    }
    expect(lists[0]).not.toBeNull();
    expect(lists[0]).not.toBe(outer);
    expect(outer).toHaveLength(1); // the region effect itself
    expect(released).not.toHaveBeenCalled();
    tick.value = 1;
    expect(released).toHaveBeenCalledOnce();
    expect(lists[1]).not.toBe(lists[0]);
  });

  it('renders into the fragment first and into the new parent once inserted', () => {
    const n = signal(1);
    const frag = html`${() => html`<i>${n.value}</i>`}`;
    expect(markup(frag.cloneNode(true))).toBe('<i>1</i><!---->');
    document.body.appendChild(frag);
    n.value = 2;
    expect(document.body.innerHTML).toBe('<i>2</i><!---->');
  });

  it('removes and re-inserts a node returned by every render', () => {
    const same = document.createElement('b');
    const tick = signal(0);
    const p = first(html`<p>${() => (tick.value, same)}</p>`, 'p');
    let removed = 0;
    const observer = new MutationObserver((records) => {
      for (const r of records) removed += r.removedNodes.length;
    });
    observer.observe(p, { childList: true });
    tick.value = 1;
    observer.takeRecords().forEach((r) => (removed += r.removedNodes.length));
    observer.disconnect();
    expect(removed).toBe(1);
    expect(p.innerHTML).toBe('<b></b><!---->');
  });

  it('keeps the previous nodes and owner list when a render throws', () => {
    const fail = signal(false);
    const inner = signal('x');
    const p = first(
      html`<p>${() => {
        if (fail.value) throw new Error('render');
        return html`<i>${inner}</i>`;
      }}</p>`,
      'p',
    );
    const outer: Disposer[] = [];
    setOwnerList(outer);
    try {
      expect(() => {
        fail.value = true;
      }).toThrow('render');
      expect(currentOwnerList()).toBe(outer);
    } finally {
      setOwnerList(null);
    }
    expect(p.innerHTML).toBe('<i>x</i><!---->');
    inner.value = 'y'; // that render's bindings were disposed first
    expect(p.textContent).toBe('x');
    fail.value = false;
    expect(p.innerHTML).toBe('<i>y</i><!---->');
  });

  it('throws out of html on a failing first render', () => {
    expect(() =>
      html`<p>${() => {
        throw new Error('first');
      }}</p>`,
    ).toThrow('first');
  });
});

describe('ownership of bindings', () => {
  it('makes bindings children of the effect running during the call', () => {
    const s = signal('a');
    const host = document.createElement('div');
    const rerender = signal(0);
    const dispose = effect(() => {
      rerender.value;
      host.replaceChildren(html`<p title=${s}>${s}</p>`);
    });
    const oldP = host.firstElementChild as HTMLElement;
    rerender.value = 1;
    s.value = 'b';
    expect(oldP.outerHTML).toBe('<p title="a">a</p>');
    expect(host.innerHTML).toBe('<p title="b">b</p>');
    dispose();
    s.value = 'c';
    expect(host.innerHTML).toBe('<p title="b">b</p>');
  });

  it('captures bindings in an installed owner list', () => {
    const s = signal('a');
    const list: Disposer[] = [];
    setOwnerList(list);
    let p: Element;
    try {
      p = first(html`<p class=${s} ?hidden=${s} .x=${s}>${s}</p>`, 'p');
    } finally {
      setOwnerList(null);
    }
    expect(list).toHaveLength(4);
    list.forEach((d) => d());
    s.value = 'b';
    expect(p.outerHTML).toBe('<p class="a" hidden="">a</p>');
  });
});
