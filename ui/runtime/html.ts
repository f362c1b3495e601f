/*
 * `html`: a tagged template that returns a DocumentFragment with every
 * interpolation bound.
 *
 * Phases
 * ------
 * 1. Build (once per call site). The literal's strings array is the cache
 *    key. Each interpolation becomes either an attribute placeholder
 *    `__qv_N__` (when the text before it ends inside a tag) or a child
 *    marker comment `<!--qv:N-->`. The choice depends only on the static
 *    strings, so one parsed <template> serves every later call.
 * 2. Clone. Deep-import the template content into a fresh fragment.
 * 3. Children. Collect all `qv:` comments first, then replace each by its
 *    value: text, nodes, a live text node (signal) or a reactive region
 *    (function) that re-renders before an anchor comment.
 * 4. Attributes. Bind the placeholders of the clone's own elements, found
 *    before any value was inserted, by attribute prefix: `@type` listener
 *    (run in a batch), `?name` boolean attribute, `.name` property,
 *    otherwise the attribute text. Nodes a value brought in are never bound
 *    again: a nested `html` call bound its own, and text that merely looks
 *    like a placeholder (a file name) stays text.
 *
 * The first call of a call site walks the clone twice to find the markers
 * and then the elements. Later calls find them along paths planned once
 * (see `Target`) and cost one clone and the bindings.
 * Every live binding is an effect, so it belongs to whatever effect or owner
 * list is current during the call and is disposed with it.
 */
import { batch, currentOwnerList, effect, isSignal, setOwnerList, type Disposer } from './signals';

/** Parsed template per call site; the key is the literal's strings array. */
export const templateCache = new WeakMap<TemplateStringsArray, HTMLTemplateElement>();

const PLACEHOLDER = /__qv_(\d+)__/;
const MARKER_PREFIX = 'qv:';
const ELEMENT_NODE = 1;
const COMMENT_NODE = 8;
const FRAGMENT_NODE = 11;

interface MarkerRecord {
  marker: Comment;
  index: number;
}

/**
 * Whether `text` ends inside a tag. Quotes count only inside tags, so
 * apostrophes in text are harmless and a quoted `>` does not end a tag.
 */
export function isInsideTag(text: string): boolean {
  let inTag = false;
  let inDouble = false;
  let inSingle = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (!inDouble && !inSingle) {
      if (ch === 60 /* < */) inTag = true;
      else if (ch === 62 /* > */) inTag = false;
    }
    if (inTag) {
      if (ch === 34 /* " */ && !inSingle) inDouble = !inDouble;
      else if (ch === 39 /* ' */ && !inDouble) inSingle = !inSingle;
    }
  }
  return inTag;
}

function buildTemplate(strings: TemplateStringsArray): HTMLTemplateElement {
  const last = strings.length - 1;
  let text = '';
  for (let k = 0; k <= last; k++) {
    text += strings[k];
    if (k < last) text += isInsideTag(text) ? `__qv_${k}__` : `<!--${MARKER_PREFIX}${k}-->`;
  }
  const template = document.createElement('template');
  template.innerHTML = text;
  templateCache.set(strings, template);
  return template;
}

/** Depth-first pre-order over the descendants of `root`. */
function walkNodes(root: Node, visit: (node: Node) => void): void {
  let node: Node | null = root.firstChild;
  while (node !== null) {
    visit(node);
    if (node.firstChild !== null) {
      node = node.firstChild;
      continue;
    }
    while (node !== null && node !== root && node.nextSibling === null) node = node.parentNode;
    if (node === null || node === root) return;
    node = node.nextSibling;
  }
}

function isMarker(node: Node): node is Comment {
  return node.nodeType === COMMENT_NODE && (node as Comment).data.startsWith(MARKER_PREFIX);
}

function markerIndex(marker: Comment): number {
  return parseInt(marker.data.slice(MARKER_PREFIX.length), 10);
}

function collectMarkers(root: Node): MarkerRecord[] {
  const found: MarkerRecord[] = [];
  walkNodes(root, (node) => {
    if (isMarker(node)) found.push({ marker: node, index: markerIndex(node) });
  });
  return found;
}

function collectElements(root: Node): Element[] {
  const found: Element[] = [];
  walkNodes(root, (node) => {
    if (node.nodeType === ELEMENT_NODE) found.push(node as Element);
  });
  return found;
}

/*
 * A plan spares a render both walks. It lists, in walk order, the markers
 * and the elements that carry bindings as parsed, each as child-index steps
 * from the one before, so a fresh clone is searched along those paths only.
 * The markers are found before any value is bound, when the clone is still
 * an exact copy of the template, and so are the elements: only the clone's
 * own elements are bound, whatever nodes the values bring. A template that may hold
 * a custom element gets no plan: its code runs while the clone is built and
 * bound, and may change it.
 */
interface Target {
  /** Levels of the previous target's path that this one shares. */
  shared: number;
  /** Whether the first step counts on from the previous target's node at that level. */
  onward: boolean;
  /** Sibling hops per level below the shared ones. */
  steps: number[];
  /** The marker's index, or -1 for an element with bindings. */
  index: number;
}

type Plan = readonly Target[];

const plans = new WeakMap<HTMLTemplateElement, Plan | null>();

function planOf(template: HTMLTemplateElement): Plan | null {
  let plan = plans.get(template);
  if (plan === undefined) {
    plan = planTemplate(template.content);
    plans.set(template, plan);
  }
  return plan;
}

function planTemplate(content: DocumentFragment): Plan | null {
  const found: Array<{ node: Node; index: number }> = [];
  let custom = false;
  walkNodes(content, (node) => {
    if (isMarker(node)) {
      found.push({ node, index: markerIndex(node) });
    } else if (node.nodeType === ELEMENT_NODE) {
      const element = node as Element;
      if (element.localName.includes('-') || element.hasAttribute('is')) custom = true;
      if (hasBindings(element.attributes)) found.push({ node, index: -1 });
    }
  });
  if (custom) return null;
  const plan: Target[] = [];
  let previous: number[] = [];
  for (const { node, index } of found) {
    const path = pathOf(node, content);
    let shared = 0;
    while (shared < previous.length && shared < path.length && previous[shared] === path[shared]) shared++;
    // Walk order: a target is never an ancestor of the one before it.
    const onward = shared < previous.length;
    const steps = path.slice(shared);
    if (onward) steps[0] -= previous[shared];
    plan.push({ shared, onward, steps, index });
    previous = path;
  }
  return plan;
}

/** Child indexes from `root` down to `node`. */
function pathOf(node: Node, root: Node): number[] {
  const path: number[] = [];
  for (let at = node; at !== root; at = at.parentNode as Node) {
    let i = 0;
    for (let sibling = at.previousSibling; sibling !== null; sibling = sibling.previousSibling) i++;
    path.push(i);
  }
  return path.reverse();
}

/** The plan's markers and elements in a fresh clone of its template. */
function locate(plan: Plan, root: Node): { markers: MarkerRecord[]; elements: Element[] } {
  const markers: MarkerRecord[] = [];
  const elements: Element[] = [];
  // trail[d]: the node at depth d on the previous target's path.
  const trail: Node[] = [root];
  for (const { shared, onward, steps, index } of plan) {
    let depth = shared;
    let node = (onward ? trail[depth + 1] : trail[depth].firstChild) as Node;
    for (let k = 0; ; ) {
      for (let hops = steps[k]; hops > 0; hops--) node = node.nextSibling as Node;
      trail[++depth] = node;
      if (++k === steps.length) break;
      node = node.firstChild as Node;
    }
    if (index < 0) elements.push(node as Element);
    else markers.push({ marker: node as Comment, index });
  }
  return { markers, elements };
}

function isNode(value: unknown): value is Node {
  return typeof value === 'object' && value !== null && typeof (value as { nodeType?: unknown }).nodeType === 'number';
}

export function isFragment(value: unknown): value is DocumentFragment {
  return typeof value === 'object' && value !== null && (value as { nodeType?: unknown }).nodeType === FRAGMENT_NODE;
}

function toText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** Flattens a child value into the nodes it stands for. */
export function toNodes(value: unknown): Node[] {
  const out: Node[] = [];
  appendNodes(value, out);
  return out;
}

function appendNodes(value: unknown, out: Node[]): void {
  if (value === null || value === undefined || value === false) return;
  if (isFragment(value)) {
    const children = value.childNodes;
    for (let i = 0; i < children.length; i++) out.push(children[i]);
  } else if (isNode(value)) {
    out.push(value);
  } else if (Array.isArray(value)) {
    for (const item of value) appendNodes(item, out);
  } else {
    out.push(document.createTextNode(String(value)));
  }
}

/** Returns whether the value may have put nodes other than text in its place. */
function bindChild(marker: Comment, value: unknown): boolean {
  const parent = marker.parentNode;
  if (parent === null) return false;
  if (isSignal(value)) {
    const text = document.createTextNode('');
    parent.replaceChild(text, marker);
    effect(() => {
      text.data = toText(value.value);
    });
    return false;
  }
  if (typeof value === 'function') {
    bindRegion(parent, marker, value as () => unknown);
  } else if (isNode(value)) {
    // A fragment's children take the marker's place; any other node moves here.
    parent.replaceChild(value, marker);
  } else if (Array.isArray(value)) {
    const fragment = document.createDocumentFragment();
    for (const node of toNodes(value)) fragment.appendChild(node);
    parent.replaceChild(fragment, marker);
  } else {
    parent.replaceChild(document.createTextNode(toText(value)), marker);
    return false;
  }
  return true;
}

/**
 * A run of nodes before an anchor comment, rebuilt whole whenever a signal
 * read by `render` changes. Bindings made during a render are captured in an
 * owner list and disposed before the next one.
 */
function bindRegion(parent: Node, marker: Comment, render: () => unknown): void {
  const anchor = document.createComment('');
  parent.replaceChild(anchor, marker);
  let nodes: Node[] = [];
  let owned: Disposer[] = [];
  effect(() => {
    for (const dispose of owned) dispose();
    owned = [];
    const outer = currentOwnerList();
    const captured: Disposer[] = [];
    setOwnerList(captured);
    let result: unknown;
    try {
      result = render();
    } finally {
      setOwnerList(outer);
    }
    owned = captured;
    // The old nodes stay until the new render has succeeded.
    for (const node of nodes) node.parentNode?.removeChild(node);
    nodes = toNodes(result);
    const where = anchor.parentNode;
    if (where === null) {
      nodes = [];
      return;
    }
    for (const node of nodes) where.insertBefore(node, anchor);
  });
}

type Bindable = Record<string, unknown>;

/** An element's attributes as the template gave them, before any value was bound. */
interface AttributeSnapshot {
  element: Element;
  attributes: { name: string; value: string }[];
}

function snapshotAttributes(elements: readonly Element[]): AttributeSnapshot[] {
  const out: AttributeSnapshot[] = [];
  for (const element of elements) {
    if (!hasBindings(element.attributes)) continue;
    out.push({ element, attributes: Array.from(element.attributes, (a) => ({ name: a.name, value: a.value })) });
  }
  return out;
}

function bindAttributes({ element, attributes }: AttributeSnapshot, values: readonly unknown[]): void {
  let remove: string[] | undefined;
  for (const attr of attributes) {
    const name = attr.name;
    const match = PLACEHOLDER.exec(attr.value);
    const found = match !== null;
    const value = found ? values[parseInt(match[1], 10)] : undefined;
    const prefix = name.charAt(0);
    if (prefix === '@' || prefix === '?' || prefix === '.') {
      (remove ??= []).push(name);
      if (!found) continue;
      const key = name.slice(1);
      if (prefix === '@') bindListener(element, key, value);
      else if (prefix === '?') bindBoolean(element, key, value);
      else bindProperty(element as unknown as Bindable, key, value);
    } else if (found) {
      bindPlain(element, name, value);
    }
  }
  if (remove !== undefined) for (const name of remove) element.removeAttribute(name);
}

/** Cheap pre-check so that static elements cost no snapshot. */
function hasBindings(attributes: NamedNodeMap): boolean {
  for (let i = 0; i < attributes.length; i++) {
    const attr = attributes[i];
    const first = attr.name.charCodeAt(0);
    if (first === 64 /* @ */ || first === 63 /* ? */ || first === 46 /* . */) return true;
    if (attr.value.includes('__qv_')) return true;
  }
  return false;
}

function bindListener(element: Element, type: string, value: unknown): void {
  if (typeof value !== 'function') return;
  const handler = value as (event: Event) => unknown;
  // One batch per event: the handler's writes notify once, after it returns.
  element.addEventListener(type, (event) => {
    batch(() => {
      handler(event);
    });
  });
}

function bindBoolean(element: Element, name: string, value: unknown): void {
  const apply = (on: unknown): void => {
    if (on) element.setAttribute(name, '');
    else element.removeAttribute(name);
  };
  if (isSignal(value)) {
    effect(() => apply(value.value));
  } else if (typeof value === 'function') {
    const fn = value as () => unknown;
    effect(() => apply(fn()));
  } else if (value) {
    element.setAttribute(name, '');
  }
}

function bindProperty(target: Bindable, name: string, value: unknown): void {
  if (isSignal(value)) {
    effect(() => {
      target[name] = value.value;
    });
  } else if (typeof value === 'function') {
    const fn = value as () => unknown;
    effect(() => {
      const result = fn();
      target[name] = result === null || result === undefined ? '' : result;
    });
  } else {
    target[name] = value;
  }
}

function bindPlain(element: Element, name: string, value: unknown): void {
  if (isSignal(value)) {
    effect(() => {
      element.setAttribute(name, toText(value.value));
    });
  } else if (typeof value === 'function') {
    const fn = value as () => unknown;
    effect(() => {
      element.setAttribute(name, toText(fn()));
    });
  } else {
    element.setAttribute(name, toText(value));
  }
}

/** Builds fresh DOM from the template literal with every interpolation bound. */
export function html(strings: TemplateStringsArray, ...values: unknown[]): DocumentFragment {
  let template = templateCache.get(strings);
  let plan: Plan | null = null;
  // A call site's first call walks; planning pays off from the second on.
  if (template === undefined) template = buildTemplate(strings);
  else plan = planOf(template);
  const fragment = document.importNode(template.content, true);
  const found = plan === null ? null : locate(plan, fragment);
  const markers = found === null ? collectMarkers(fragment) : found.markers;
  // The clone's own placeholders, taken before values bring in text or nodes of theirs.
  const bindings = snapshotAttributes(found === null ? collectElements(fragment) : found.elements);
  for (const { marker, index } of markers) bindChild(marker, values[index]);
  for (const binding of bindings) bindAttributes(binding, values);
  return fragment;
}
