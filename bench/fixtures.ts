// Generated inputs for the highlighter and Markdown cases: seeded, so every
// run and every machine measures the same text.

import { seededRandom as random } from '../ui/testing/random';

const NOUNS = ['review', 'comment', 'line', 'file', 'hunk', 'range', 'author', 'state', 'token', 'index', 'audit', 'path'];
const VERBS = ['load', 'save', 'render', 'parse', 'merge', 'find', 'apply', 'drop', 'count', 'check'];

type Block = (name: string, n: number, pick: <T>(xs: readonly T[]) => T) => string;

const cap = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

const TS_BLOCKS: readonly Block[] = [
  (name) => `import { ${name}Store, type ${cap(name)}Options } from './${name}/store';`,
  (name, n, pick) => `/**
 * Keeps the ${name} list in order and reports the "${pick(NOUNS)}" it touched.
 * See \`${name}Store\` for the persistence side.
 */
export interface ${cap(name)}${n} {
  readonly id: string;
  readonly ${pick(NOUNS)}: number;
  tags?: readonly string[];
  onChange(next: ${cap(name)}${n}): void;
}
`,
  (name, n, pick) => `export class ${cap(name)}Service${n} {
  private readonly cache = new Map<string, number>();
  constructor(private readonly limit = ${n * 16}) {}

  ${pick(VERBS)}(key: string, weight = 0x${(n * 2654435761 >>> 0).toString(16)}): number {
    // Counts repeats, capped at the limit.
    const seen = this.cache.get(key) ?? 0;
    if (seen >= this.limit) throw new Error(\`${name} "\${key}" over the limit of \${this.limit}\`);
    this.cache.set(key, seen + 1);
    return (seen + weight) * 1.5e-3;
  }
}
`,
  (name, n, pick) => `export async function ${pick(VERBS)}${cap(name)}(items: ${cap(name)}${n}[], signal?: AbortSignal): Promise<string[]> {
  const out: string[] = [];
  for (const item of items) {
    if (signal?.aborted) break;
    const label = item.${pick(NOUNS)} > ${n} ? 'many \\'${name}\\'' : "few \\"${name}\\"";
    out.push(\`\${item.id}: \${label}\`);
  }
  /* ${pick(NOUNS)} order matters: callers diff the result */
  return out.sort((a, b) => a.localeCompare(b));
}
`,
  (name, n) => `const ${name.toUpperCase()}_${n}_PATTERN = /^[a-z]+\\d{${n % 9 + 1}}$/;
export const ${name}Defaults${n}: Readonly<Record<string, number | string>> = {
  width: ${n * 3},
  ratio: ${(n / 7).toFixed(4)},
  name: '${name}-${n}',
  pattern: String(${name.toUpperCase()}_${n}_PATTERN),
};
`,
  (name, n, pick) => `export function render${cap(name)}${n}(rows: readonly string[]): string {
  const head = \`<table class="${name}">
  <caption>${pick(NOUNS)} \${rows.length}</caption>\`;
  return head + rows.map((r, i) => \`<tr data-i="\${i}"><td>\${r}</td></tr>\`).join('') + '</table>';
}
`,
];

const PY_BLOCKS: readonly Block[] = [
  (name) => `from .${name} import ${cap(name)}Store, load_${name}`,
  (name, n, pick) => `class ${cap(name)}${n}(${cap(pick(NOUNS))}Base):
    """Keeps the ${name} list in order.

    Reports the '${pick(NOUNS)}' it touched; see load_${name}.
    """

    limit = ${n * 16}

    def __init__(self, store: "${cap(name)}Store", weight: float = ${(n / 3).toFixed(3)}) -> None:
        self.store = store
        self.weight = weight  # scaled later
        self._cache: dict[str, int] = {}
`,
  (name, n, pick) => `    def ${pick(VERBS)}_${name}(self, key: str) -> int:
        seen = self._cache.get(key, 0)
        if seen >= self.limit:
            raise ValueError(f"${name} {key!r} over the limit of {self.limit}")
        self._cache[key] = seen + 1
        return int((seen + 0x${(n * 40503 >>> 0).toString(16)}) * 1.5e-3)
`,
  (name, n, pick) => `
@${pick(VERBS)}_cached(maxsize=${n})
async def ${pick(VERBS)}_${name}_${n}(items: list[${cap(name)}${n}], *, strict: bool = False) -> list[str]:
    out = []
    for item in items:
        if strict and not item.${pick(NOUNS)}:
            continue
        label = 'many \\'${name}\\'' if item.${pick(NOUNS)} > ${n} else "few \\"${name}\\""
        out.append(f"{item.id}: {label}")
    return sorted(out, key=lambda s: s.lower())
`,
  (name, n) => `${name.toUpperCase()}_${n}_PATTERN = re.compile(r"^[a-z]+\\d{${n % 9 + 1}}$")
${name.toUpperCase()}_${n}_DEFAULTS = {
    "width": ${n * 3},
    "ratio": ${(n / 7).toFixed(4)},
    "name": '${name}-${n}',
    "query": '''
        SELECT * FROM ${name} WHERE id = ${n}
    ''',
}
`,
];

function generate(blocks: readonly Block[], lines: number, seed: number): string {
  const rnd = random(seed);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)]!;
  const out: string[] = [];
  let count = 0;
  for (let n = 1; count < lines; n++) {
    const text = pick(blocks)(pick(NOUNS), n, pick);
    out.push(text);
    count += text.split('\n').length;
  }
  return out.join('\n').split('\n').slice(0, lines).join('\n');
}

export const typescriptSource = (lines: number): string => generate(TS_BLOCKS, lines, 1);
export const pythonSource = (lines: number): string => generate(PY_BLOCKS, lines, 2);

/** A plan in the Markdown subset the preview renders. */
export function markdownPlan(lines: number): string {
  const rnd = random(3);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)]!;
  const out: string[] = [];
  for (let n = 1; out.length < lines; n++) {
    out.push(`## Step ${n}: ${pick(VERBS)} the ${pick(NOUNS)}`, '');
    out.push(`We **${pick(VERBS)}** every \`${pick(NOUNS)}\` before the ${pick(NOUNS)} <changes> & moves on.`);
    out.push(`- keep \`${pick(NOUNS)}Store\` as is`, `- **${pick(VERBS)}** the ${pick(NOUNS)}`, `${n}. then check`, '');
    if (n % 3 === 0) out.push('```ts', `const ${pick(NOUNS)} = ${n} * 2;`, '```', '');
  }
  return out.slice(0, lines).join('\n');
}

/**
 * Lines built to hurt a scanner: long runs of quotes and backslashes with
 * no closing quote, or with one only at the very end.
 */
export const ADVERSARIAL: ReadonlyArray<{ readonly name: string; readonly make: (length: number) => string }> = [
  { name: 'escaped quotes, unclosed', make: (len) => ('"' + '\\"'.repeat(len / 2)).slice(0, len) },
  { name: 'backslash run, then a quote', make: (len) => "'" + '\\'.repeat(len - 2) + "'" },
  {
    name: 'quote soup',
    make: (len) => {
      const rnd = random(4);
      const alphabet = '"\'\\`: ,{}a';
      let s = '';
      for (let i = 0; i < len; i++) s += alphabet[Math.floor(rnd() * alphabet.length)];
      return s;
    },
  },
  { name: 'many short strings', make: (len) => ('{' + '"k\\"": "v\\\\", '.repeat(len / 16 + 1)).slice(0, len) },
];
