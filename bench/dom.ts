// A DOM for Node, installed as globals before any template code is loaded
// (lit-html's Node build looks for `document` when its module is evaluated).

export type DomKind = 'jsdom' | 'happy-dom';

export const DOM_KINDS: readonly DomKind[] = ['jsdom', 'happy-dom'];

const GLOBALS = [
  'document',
  'Node',
  'Element',
  'HTMLElement',
  'HTMLTemplateElement',
  'DocumentFragment',
  'Comment',
  'Text',
  'Event',
  'NodeFilter',
] as const;

type Globals = Record<string, unknown>;

function expose(window: Globals): void {
  const target = globalThis as unknown as Globals;
  target.window = window;
  for (const name of GLOBALS) target[name] = window[name];
}

/** Installs the DOM; the result closes it again. */
export async function installDom(kind: DomKind): Promise<() => Promise<void>> {
  if (kind === 'jsdom') {
    const { JSDOM } = await import('jsdom');
    const dom = new JSDOM('<!doctype html><html><body></body></html>');
    expose(dom.window as unknown as Globals);
    return async () => dom.window.close();
  }
  const { Window } = await import('happy-dom');
  const window = new Window();
  expose(window as unknown as Globals);
  return async () => {
    await window.happyDOM.close();
  };
}
