// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { createHostEvents, on, type HostEventSource } from './events';

/** A host that delivers as the injected bridge does: every listener gets (type, payload). */
function fakeHost() {
  const listeners = new Set<(type: string, payload: unknown) => void>();
  const source: HostEventSource = {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const send = (type: string, payload: unknown) => {
    for (const l of Array.from(listeners)) l(type, payload);
  };
  return { source, send, listeners };
}

describe('host events', () => {
  it('hands each event to the handlers of its type until they unsubscribe, with one host subscription', () => {
    const host = fakeHost();
    const events = createHostEvents(host.source);
    const changed: string[][] = [];
    const other: unknown[] = [];
    const off = events.on('files-changed', ({ root, paths }) => changed.push([root, ...paths]));
    const offReplies = events.on('replies', (p) => other.push(p));
    expect(host.listeners.size).toBe(1);

    host.send('files-changed', { root: '/p/shop', paths: ['a.txt', 'src/b.py'] });
    host.send('unknown-type', { x: 1 });
    off();
    host.send('files-changed', { root: '/p/shop', paths: ['c.txt'] });
    expect(changed).toEqual([['/p/shop', 'a.txt', 'src/b.py']]);
    expect(other).toEqual([]);

    offReplies();
    expect(host.listeners.size).toBe(0);
    events.on('replies', (p) => other.push(p));
    host.send('replies', { root: '/p', fromStart: true, replies: [], skipped: 0 });
    expect(other).toHaveLength(1);
  });

  it('keeps calling the other handlers when one throws', () => {
    const host = fakeHost();
    const events = createHostEvents(host.source);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: string[] = [];
    events.on('files-changed', () => {
      throw new Error('boom');
    });
    events.on('files-changed', ({ paths }) => seen.push(...paths));
    host.send('files-changed', { root: '/p', paths: ['a'] });
    expect(seen).toEqual(['a']);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('does nothing in an ordinary browser, where there is no host', () => {
    expect((window as unknown as { __HOST__?: unknown }).__HOST__).toBeUndefined();
    const handler = vi.fn();
    const off = on('files-changed', handler);
    expect(typeof off).toBe('function');
    off();
    expect(handler).not.toHaveBeenCalled();
  });
});
