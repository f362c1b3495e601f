// Server-sent events as the format defines them: lines end at CRLF, LF or a
// lone CR; `data:` lines of one event are joined with line feeds; an event
// is complete at its blank line, so one cut off at the end of the stream is
// never seen. Fed whole or chunk by chunk.

export interface ServerEvent {
  /** The `event:` field, "message" when the event names none. */
  type: string;
  data: string;
}

const LINE_END = /\r\n|\r|\n/g;

export class EventStreamReader {
  private pending = '';
  private started = false;
  // A chunk that ended in CR: a LF opening the next one belongs to it.
  private afterCR = false;
  private data: string | null = null;
  private type = '';

  /** The events completed by `chunk`. */
  push(chunk: string): ServerEvent[] {
    let text = chunk;
    if (text === '') return [];
    if (!this.started) {
      this.started = true;
      if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    }
    if (this.afterCR && text.startsWith('\n')) text = text.slice(1);
    this.afterCR = false;
    const events: ServerEvent[] = [];
    const all = this.pending + text;
    let start = 0;
    LINE_END.lastIndex = this.pending.length;
    for (let m = LINE_END.exec(all); m !== null; m = LINE_END.exec(all)) {
      this.line(all.slice(start, m.index), events);
      start = m.index + m[0].length;
      if (m[0] === '\r' && start === all.length) this.afterCR = true;
    }
    this.pending = all.slice(start);
    return events;
  }

  private line(line: string, events: ServerEvent[]): void {
    if (line === '') {
      if (this.data !== null) events.push({ type: this.type === '' ? 'message' : this.type, data: this.data });
      this.data = null;
      this.type = '';
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') this.data = this.data === null ? value : `${this.data}\n${value}`;
    else if (field === 'event') this.type = value;
    // id and retry steer reconnection, which a single exchange never does.
  }
}

/** The complete events of a whole stream; an unterminated last event is dropped. */
export function parseEventStream(text: string): ServerEvent[] {
  return new EventStreamReader().push(text);
}
