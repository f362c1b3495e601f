// Questions the workspace asks the reviewer before it throws work away or
// replaces a file: one at a time, answered in the page (the view shows the
// pending one as a dialog). A newer question cancels an older one.
import { signal, type Signal } from '../../runtime/signals';

export interface Question {
  readonly message: string;
  /** The label of the button that agrees. */
  readonly confirm: string;
  /** For a question that asks for a text: the text offered; null for a yes/no question. */
  readonly initial: string | null;
  /** Agrees (with the text typed, for a text question) or, with null, cancels. */
  answer(result: string | null): void;
}

export interface Questions {
  readonly pending: Signal<Question | null>;
  /** Whether the reviewer agrees. */
  confirm(message: string, confirmLabel: string): Promise<boolean>;
  /** The text the reviewer gave, or null when cancelled. */
  askText(message: string, initial: string, confirmLabel: string): Promise<string | null>;
}

export function createQuestions(): Questions {
  const pending = signal<Question | null>(null, 'questions.pending');

  function ask(message: string, confirm: string, initial: string | null): Promise<string | null> {
    pending.peek()?.answer(null);
    return new Promise((resolve) => {
      const question: Question = Object.freeze({
        message,
        confirm,
        initial,
        answer(result: string | null) {
          if (pending.peek() === question) pending.value = null;
          resolve(result);
        },
      });
      pending.value = question;
    });
  }

  return Object.freeze({
    pending,
    confirm: async (message: string, confirmLabel: string) => (await ask(message, confirmLabel, null)) !== null,
    askText: (message: string, initial: string, confirmLabel: string) => ask(message, confirmLabel, initial),
  });
}
