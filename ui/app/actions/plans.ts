// Plan files: the project's Markdown plans listed from the tree, opened into
// the editor, new ones drafted from a skeleton, and saved into the project
// (and announced on the live handoff).
//
// Typed plan text is the reviewer's work: opening another plan, a new one or
// another folder asks before unsaved edits go, and a plan that was never
// read from disk replaces no existing file unasked. The plan is "unsaved"
// exactly while its text differs from what was last read or saved.
import { batch } from '../../runtime/signals';
import type { FolderRef, TreeEntry } from '../types';
import type { LiveType } from './comments';
import { messageOf, type Workspace } from './workspace';

export const DEFAULT_PLAN_PATH = 'plan/new-plan.md';

export interface PlanActions {
  planFiles(): TreeEntry[];
  openPlan(path: string): Promise<void>;
  /** Without a path, the first free name after `plan/new-plan.md`. */
  newPlan(path?: string): Promise<void>;
  /** The plan's text as typed in the editor. */
  editPlan(text: string): void;
  savePlan(): Promise<void>;
  /** "+ New": asks for the new plan's name, offering the first free one. */
  askNewPlan(): Promise<void>;
  /** The first of plan/new-plan.md, plan/new-plan-2.md, … that the listing does not hold. */
  freePlanPath(): string;
  /** Puts back a plan kept unsaved in a review draft. */
  restorePlan(path: string, text: string): void;
}

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The seven-line skeleton of a new plan, titled after its file. */
export function planTemplate(path: string): string {
  const name = lastSegment(path);
  const title = name.endsWith('.md') ? name.slice(0, -3) : name;
  return `# ${title}\n\n## Goal\n\n## Steps\n\n1. \n`;
}

const PLAN_NAME = /^(plan|roadmap|todo)\.md$/i;
const PLAN_DIR = /^plans?$/i;

export function isPlanFile(entry: TreeEntry): boolean {
  if (!entry.isFile || !entry.path.toLowerCase().endsWith('.md')) return false;
  const segments = entry.path.split('/');
  const name = segments.pop() ?? '';
  return segments.some((s) => PLAN_DIR.test(s)) || PLAN_NAME.test(name) || entry.path.startsWith('.glimra/review/');
}

/** Whether a failed read says the file is not there (rather than unreadable). */
function isNotFound(error: unknown): boolean {
  const text = messageOf(error);
  return /\(os error 2\)|not found|could not be found/i.test(text) || (error instanceof DOMException && error.name === 'NotFoundError');
}

export function createPlanActions(
  ws: Workspace,
  streamLive: (type: LiveType, payload: object) => Promise<void>,
): PlanActions {
  const { bridge, tree, planPath, planText, planDirty, busy, statusMsg, sessions } = ws;
  const planRead = sessions.latest();
  // The text last read from or saved to disk; null for a plan never read.
  let base: string | null = null;
  sessions.onBegin(() => {
    base = null;
  });

  function planFiles(): TreeEntry[] {
    return tree.value.filter(isPlanFile).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  function freePlanPath(): string {
    const taken = new Set(tree.peek().map((e) => e.path.toLowerCase()));
    if (!taken.has(DEFAULT_PLAN_PATH)) return DEFAULT_PLAN_PATH;
    for (let n = 2; ; n++) {
      const path = `plan/new-plan-${n}.md`;
      if (!taken.has(path)) return path;
    }
  }

  /** Whether unsaved edits may go: at once when there are none, else the reviewer's answer. */
  async function mayDropEdits(): Promise<boolean> {
    return !planDirty.peek() || (await ws.confirmDropPlan());
  }

  async function openPlan(path: string): Promise<void> {
    const ref = ws.rootRef.peek();
    if (ref === null) return;
    if (planDirty.peek() && !(await mayDropEdits())) return;
    // The last plan clicked wins; a late read of an earlier one is dropped.
    const ticket = planRead();
    try {
      busy.value = `Opening ${path}…`;
      const text = await ws.readProjectFile(ref, path);
      if (!ticket.live()) return;
      base = text;
      batch(() => {
        planPath.value = path;
        planText.value = text;
        planDirty.value = false;
        ws.paneMode.value = 'plans';
        statusMsg.value = `Editing plan: ${path}`;
      });
    } catch (error) {
      if (ticket.live()) ws.reportError(error, `Open plan ${path} failed`);
    } finally {
      busy.value = '';
    }
  }

  async function newPlan(path?: string): Promise<void> {
    if (planDirty.peek() && !(await mayDropEdits())) return;
    startPlan(path ?? freePlanPath());
  }

  async function askNewPlan(): Promise<void> {
    if (planDirty.peek() && !(await mayDropEdits())) return;
    const chosen = await ws.questions.askText('Name of the new plan:', freePlanPath(), 'Create');
    if (chosen !== null) startPlan(chosen.replace(/^\/+/, ''));
  }

  function startPlan(chosen: string): void {
    // A read still under way must not replace the new draft.
    planRead();
    base = null;
    batch(() => {
      planPath.value = chosen;
      planText.value = planTemplate(chosen);
      planDirty.value = true;
      ws.paneMode.value = 'plans';
      statusMsg.value = `New plan draft: ${chosen} (unsaved)`;
    });
  }

  function editPlan(text: string): void {
    batch(() => {
      planText.value = text;
      planDirty.value = base === null || text !== base;
    });
  }

  function restorePlan(path: string, text: string): void {
    planRead();
    base = null;
    batch(() => {
      planPath.value = path;
      planText.value = text;
      planDirty.value = true;
    });
  }

  /** Whether `path` exists in the folder, asking the disk; unsure counts as there. */
  async function existsOnDisk(ref: FolderRef, path: string): Promise<boolean> {
    if (ref.root === '') return tree.peek().some((e) => e.path === path);
    try {
      await bridge.readFile(ref.root, path);
      return true;
    } catch (error) {
      return !isNotFound(error);
    }
  }

  async function savePlan(): Promise<void> {
    const path = planPath.peek();
    if (path === null) return;
    const text = planText.peek();
    const ref = ws.rootRef.peek();
    const session = sessions.current();
    const neverRead = base === null;
    try {
      busy.value = 'Saving plan…';
      // A browser saves by downloading, which replaces nothing in the folder.
      if (neverRead && ref !== null && typeof ref.root === 'string' && (await existsOnDisk(ref, path))) {
        if (!sessions.isCurrent(session)) return;
        if (!(await ws.questions.confirm(`${path} already exists. Replace it with this plan?`, 'Replace'))) {
          if (sessions.isCurrent(session)) statusMsg.value = `Not saved: ${path} already exists.`;
          return;
        }
      }
      if (!sessions.isCurrent(session) || planPath.peek() !== path) return;
      const result = await bridge.writeFile(ref?.root, path, text);
      // The folder was closed meanwhile: the file went where the plan belongs,
      // and nothing of this one is touched.
      if (!sessions.isCurrent(session)) return;
      // A browser downloads the plan: nothing lands in the project, so the tree stays as it is.
      const downloaded = result?.mode === 'download';
      batch(() => {
        if (planPath.peek() === path) {
          base = text;
          // Edits typed while the write was under way are not saved yet.
          planDirty.value = planText.peek() !== text;
        }
        statusMsg.value = downloaded ? `Downloaded ${lastSegment(path)} (browser mode)` : `Saved ${path}`;
      });
      void streamLive('plan', { file: path, action: 'saved' });
      if (!downloaded && !tree.peek().some((e) => e.path === path)) {
        const cut = path.lastIndexOf('/');
        const added: TreeEntry = { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile: true };
        tree.value = [...tree.peek(), added];
      }
    } catch (error) {
      if (sessions.isCurrent(session)) ws.reportError(error, 'Save plan failed');
    } finally {
      busy.value = '';
    }
  }

  return { planFiles, openPlan, newPlan, askNewPlan, editPlan, savePlan, freePlanPath, restorePlan };
}
