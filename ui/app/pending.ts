// The busy text while several actions wait at once. Each action writes its
// label when it starts and the empty text when it ends, in pairs; the text
// shown is the latest label still pending, so one action ending never blanks
// the status while another still waits (a dev server that never answers
// keeps "Connecting to /__dev/mcp…" on the line). An end takes back the
// latest start: the count of pending actions is always right, and when two
// overlapping actions end out of order the text names the other until it
// ends too.
import type { Signal } from '../runtime/signals';

export interface BusyWriter {
  value: string;
  peek(): string;
}

export function pendingBusy(shown: Signal<string>): BusyWriter {
  const labels: string[] = [];
  const show = () => {
    shown.value = labels.length > 0 ? labels[labels.length - 1] : '';
  };
  return {
    get value() {
      return shown.value;
    },
    set value(label: string) {
      if (label === '') labels.pop();
      else labels.push(label);
      show();
    },
    peek: () => shown.peek(),
  };
}
