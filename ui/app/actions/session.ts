// The folder session: the one place that knows which opened folder (or the
// demo) the page is working on now. Opening a folder begins a new session;
// every asynchronous step takes the session (or a ticket of its request)
// before it waits and drops its answer when that is no longer current, so a
// late listing, file, search or grounding never lands on another folder.
//
// A ticket also stands for the latest request of its kind: of two file
// opens, only the last one started may show its answer.

import type { FolderRef } from '../types';

export interface FolderSession {
  /** Grows by one with every session; 0 before any folder was opened. */
  readonly id: number;
  /** The folder this session works on; null before the first. */
  readonly folder: FolderRef | null;
}

export interface Ticket {
  readonly session: FolderSession;
  /** Whether the session is current and no newer request of this kind began. */
  live(): boolean;
}

export interface Sessions {
  current(): FolderSession;
  isCurrent(session: FolderSession): boolean;
  /** Ends the current session and begins one for `folder`; the hooks run first. */
  begin(folder: FolderRef): FolderSession;
  /** Runs `hook` whenever a new session begins (to drop what belonged to the old one). */
  onBegin(hook: (session: FolderSession) => void): void;
  /** A kind of request of which only the latest, in the current session, counts. */
  latest(): () => Ticket;
}

export function createSessions(): Sessions {
  let current: FolderSession = Object.freeze({ id: 0, folder: null });
  const hooks: ((session: FolderSession) => void)[] = [];
  return Object.freeze({
    current: () => current,
    isCurrent: (session: FolderSession) => session === current,
    begin(folder: FolderRef): FolderSession {
      current = Object.freeze({ id: current.id + 1, folder });
      for (const hook of hooks) hook(current);
      return current;
    },
    onBegin(hook: (session: FolderSession) => void) {
      hooks.push(hook);
    },
    latest() {
      let newest = 0;
      return (): Ticket => {
        const session = current;
        const n = ++newest;
        return { session, live: () => session === current && n === newest };
      };
    },
  });
}
