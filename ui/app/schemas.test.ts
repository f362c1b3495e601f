// The JSON Schemas in docs/schemas/ against what the app really writes: the
// export, the live log, the draft. A member added to one of them without its
// schema, or a schema that no longer fits, fails here.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import Ajv2020 from 'ajv/dist/2020';
import { describe, expect, it } from 'vitest';
import { memoryDraftStore } from './draft-store';
import { createReview } from './review';
import { createApp } from './state';
import { folderBridge } from './views/testing';

const DIR = join(__dirname, '../../docs/schemas');
const ajv = new Ajv2020({ allErrors: true, strict: true });
for (const name of readdirSync(DIR)) ajv.addSchema(JSON.parse(readFileSync(join(DIR, name), 'utf8')) as object);

/** The schema's complaints about `value`, as "path message" lines; [] when it fits. */
function complaints(schema: string, value: unknown): string[] {
  const validate = ajv.getSchema(schema);
  if (!validate) throw new Error(`no schema ${schema}`);
  return validate(value) ? [] : (validate.errors ?? []).map((e) => `${e.instancePath} ${e.message}`);
}

const FILE = 'import os\n\ndef a():\n    x = 1\n    return x\n';

/** A review taken through everything that writes: plan, comments, replies, resolve, reopen, a move, an export, a removal. */
async function wholeReview() {
  const live: string[] = [];
  const bundles: Record<string, string>[] = [];
  const drafts = memoryDraftStore();
  const bridge = folderBridge({ 'a.py': FILE, 'requirements.txt': 'Glimra-Python==3.1\n' });
  bridge.appendLive = async (_root, line) => (live.push(line), null);
  bridge.writeBundle = async (_root, files) => (bundles.push(files), { written: 2, mode: 'project' });
  const app = createApp({ bridge, review: createReview(), drafts });
  await app.openFolder();
  const stopAutosave = app.drafts.watchReview();
  app.liveHandoff.value = true;
  await app.newPlan('plan/first.md');
  app.editPlan('# First\n');
  await app.savePlan();
  await app.openFile('a.py');
  const made = [];
  for (const [start, end] of [[4, 5], [1, 1]] as const) {
    app.selection.value = { start, end };
    made.push(app.addCommentForSelection({ body: 'b', tags: ['t'] })!);
  }
  app.selection.value = null;
  const [kept, gone] = made;
  app.threads.reply(kept.id, 'Per page.');
  app.threads.resolve(kept.id);
  app.threads.reopen(kept.id);
  app.anchors.check('a.py', `# new\n${FILE.replace('import os', 'import sys')}`);
  await app.exportBundle();
  app.removeComment(gone.id);
  await app.drafts.flush();
  stopAutosave();
  await new Promise((r) => setTimeout(r, 0));
  return { app, live, bundles, drafts };
}

describe('the schemas in docs/schemas', () => {
  it('fit every line of the live log, of every type', async () => {
    const { live } = await wholeReview();
    const records = live.map((l) => JSON.parse(l) as { type: string });
    expect(records.map((r) => r.type)).toEqual([
      'plan', 'comment', 'comment', 'reply', 'resolve', 'reopen', 'anchor', 'anchor', 'remove',
    ]);
    for (const r of records) expect(complaints('live-line.schema.json', r), JSON.stringify(r)).toEqual([]);
    // A record the schema does not describe is caught.
    expect(complaints('live-line.schema.json', { ...records[1], context: null })).not.toEqual([]);
    expect(complaints('live-line.schema.json', { ...records[6], anchor: 'lost' })).not.toEqual([]);
  });

  it('fit review.json as exported, with threads and anchors, and with changes since a base', async () => {
    const { app, bundles } = await wholeReview();
    const json = JSON.parse(bundles[0]!['.glimra/review/review.json']!) as { comments: Record<string, unknown>[] };
    expect(json.comments.map((c) => c['anchor'])).toEqual(['outdated', 'moved']);
    expect(complaints('review.schema.json', json)).toEqual([]);
    const changes = {
      rev: 'HEAD',
      commit: null,
      files: [{ path: 'a.py', status: 'modified', viewed: false, changedSinceViewed: false }],
      touches: () => true,
    };
    expect(complaints('review.schema.json', app.review.toJSON('2026-01-01T00:00:00.000Z', undefined, changes))).toEqual([]);
    const { anchor: _anchor, ...withoutAnchor } = json.comments[0]!;
    expect(complaints('review.schema.json', { ...json, comments: [withoutAnchor] })).toEqual(["/comments/0 must have required property 'anchor'"]);
    expect(complaints('review.schema.json', { ...json, comments: [{ ...json.comments[0], context: null }] })).not.toEqual([]);
  });

  it('fit the draft as autosave writes it', async () => {
    const { drafts } = await wholeReview();
    const [text] = [...drafts.texts.values()];
    const draft = JSON.parse(text!) as { comments: unknown[]; thread: unknown[] };
    expect([draft.comments.length, draft.thread.length]).toEqual([1, 3]);
    expect(complaints('draft.schema.json', draft)).toEqual([]);
    expect(complaints('draft.schema.json', { ...draft, extra: 1 })).not.toEqual([]);
  });

  it('fit the reply lines the window reads', () => {
    const line = { type: 'reply', at: '2026-01-01T00:00:03.000Z', review: 'a'.repeat(32), comment: 'c1-rld', status: 'fixed', body: 'done', author: 'agent' };
    expect(complaints('reply-line.schema.json', line)).toEqual([]);
    expect(complaints('reply-line.schema.json', { ...line, status: 'resolved' })).not.toEqual([]);
  });
});
