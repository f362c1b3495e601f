// The little of jsdom and Prism that the cases use; neither package ships types.

declare module 'jsdom' {
  export class JSDOM {
    constructor(html?: string);
    readonly window: Window & typeof globalThis & { close(): void };
  }
}

declare module 'prismjs' {
  export type Grammar = Record<string, unknown>;
  export const languages: Record<string, Grammar | undefined>;
  export function highlight(text: string, grammar: Grammar, language: string): string;
}
