// Events the host sends the page, by name, to whoever listens.
export interface HostEvents {
  /** Files under an opened folder changed on disk (paths relative to it). */
  'files-changed': { root: string; paths: string[] };
}

type Handler<K extends keyof HostEvents> = (payload: HostEvents[K]) => void;

const handlers = new Map<keyof HostEvents, Set<Handler<keyof HostEvents>>>();

/** Listens for `name`; returns the function that stops listening. */
export function on<K extends keyof HostEvents>(name: K, handler: Handler<K>): () => void {
  let set = handlers.get(name);
  if (set === undefined) {
    set = new Set();
    handlers.set(name, set);
  }
  const entry = handler as Handler<keyof HostEvents>;
  set.add(entry);
  return () => set.delete(entry);
}

/** Delivers one event to its listeners. */
export function emit<K extends keyof HostEvents>(name: K, payload: HostEvents[K]): void {
  for (const handler of handlers.get(name) ?? []) (handler as Handler<K>)(payload);
}
