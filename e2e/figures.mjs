// Figures a test reports for the reliability report (docs/reliability.md):
// with GLIMRA_FIGURES_DIR set, each call appends one JSON line
// {area, what, value} to e2e.jsonl there; otherwise nothing happens.
import { appendFileSync } from 'node:fs';
import { join } from 'node:path';

export function record(area, what, value) {
  const dir = process.env.GLIMRA_FIGURES_DIR;
  if (!dir) return;
  appendFileSync(join(dir, 'e2e.jsonl'), `${JSON.stringify({ area, what, value })}\n`);
}
