// Events the desktop host sends unasked: changes in the open folder, agent
// replies, the pages of a running search and the desktop's colour preference.
// `on` subscribes a handler to one type and answers its
// unsubscribe. In an ordinary browser there is no host and `on` does nothing.
import type { SearchPage } from './search-pages';
import type { RepliesEvent } from './threads/records';

export interface FilesChanged {
  /** The folder as the page opened it. */
  root: string;
  /** Root-relative paths, each once. */
  paths: string[];
}

/** The desktop's colour preference, sent when it changes. */
export interface ColorSchemeEvent {
  scheme: 'light' | 'dark' | 'none';
}

export interface HostEventMap {
  'files-changed': FilesChanged;
  'color-scheme': ColorSchemeEvent;
  replies: RepliesEvent;
  'search-page': SearchPage;
}
export type HostEventType = keyof HostEventMap;

/** The part of the injected `__HOST__` this module reads. */
export interface HostEventSource {
  subscribe(listener: (type: string, payload: unknown) => void): () => void;
}

type AnyHandler = (payload: unknown) => void;

export interface HostEvents {
  on<K extends HostEventType>(type: K, handler: (payload: HostEventMap[K]) => void): () => void;
}

/** Dispatches one source's events by type; with no source, `on` is a no-op. */
export function createHostEvents(source: HostEventSource | null): HostEvents {
  const handlers = new Map<string, Set<AnyHandler>>();
  let unsubscribe: (() => void) | null = null;

  function dispatch(type: string, payload: unknown): void {
    const set = handlers.get(type);
    if (set === undefined) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`host event ${type} handler failed`, error);
      }
    }
  }

  return {
    on(type, handler) {
      if (source === null) return () => {};
      let set = handlers.get(type);
      if (set === undefined) {
        set = new Set();
        handlers.set(type, set);
      }
      // A handler subscribed twice is called twice, as with addEventListener's distinct closures.
      const own: AnyHandler = (payload) => handler(payload as HostEventMap[typeof type]);
      set.add(own);
      unsubscribe ??= source.subscribe(dispatch);
      return () => {
        set.delete(own);
        if (set.size === 0) handlers.delete(type);
        if (handlers.size === 0 && unsubscribe !== null) {
          unsubscribe();
          unsubscribe = null;
        }
      };
    },
  };
}

function pageSource(): HostEventSource | null {
  if (typeof window === 'undefined') return null;
  const host = (window as unknown as { __HOST__?: { events?: HostEventSource } }).__HOST__;
  return host?.events && typeof host.events.subscribe === 'function' ? host.events : null;
}

let pageEvents: HostEvents | null = null;

/** Subscribes to one type of the host's events; answers the unsubscribe. */
export function on<K extends HostEventType>(type: K, handler: (payload: HostEventMap[K]) => void): () => void {
  pageEvents ??= createHostEvents(pageSource());
  return pageEvents.on(type, handler);
}
