import { describe, expect, it } from 'vitest';
import { EventStreamReader, parseEventStream } from './event-stream';

describe('event streams', () => {
  it.each<[string, string, { type: string; data: string }[]]>([
    ['LF, CRLF and lone CR line ends alike', 'data: a\n\ndata: b\r\n\r\ndata: c\r\r', [
      { type: 'message', data: 'a' },
      { type: 'message', data: 'b' },
      { type: 'message', data: 'c' },
    ]],
    ['data lines joined with line feeds, one space dropped', 'data:x\ndata:  y\ndata\n\n', [{ type: 'message', data: 'x\n y\n' }]],
    ['the event field, reset after each event', 'event: endpoint\ndata: /x\n\ndata: z\n\n', [
      { type: 'endpoint', data: '/x' },
      { type: 'message', data: 'z' },
    ]],
    ['comments, ids and events without data skipped', ': hi\nid: 3\nretry: 5\n\nevent: ping\n\n', []],
    ['an unterminated last event dropped', 'data: a\n\ndata: b\n', [{ type: 'message', data: 'a' }]],
    ['a byte order mark at the start', '\ufeffdata: a\n\n', [{ type: 'message', data: 'a' }]],
  ])('reads %s', (_name, text, events) => {
    expect(parseEventStream(text)).toEqual(events);
  });

  it('reads a stream cut into two chunks anywhere as it reads it whole', () => {
    const text = 'event: m\r\ndata: 1\r\rdata: 2\r\n\r\n: c\ndata: 3\n\n';
    const whole = parseEventStream(text);
    for (let cut = 0; cut <= text.length; cut++) {
      const reader = new EventStreamReader();
      expect([...reader.push(text.slice(0, cut)), ...reader.push(text.slice(cut))], `cut at ${cut}`).toEqual(whole);
    }
  });
});
