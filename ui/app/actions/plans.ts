// Plan files: the project's Markdown plans listed from the tree, opened into
// the editor, new ones drafted from a skeleton, and saved into the project
// (and announced on the live handoff).
import { batch } from '../../runtime/signals';
import type { TreeEntry } from '../types';
import type { LiveType } from './comments';
import type { Workspace } from './workspace';

export const DEFAULT_PLAN_PATH = 'plan/new-plan.md';

export interface PlanActions {
  planFiles(): TreeEntry[];
  openPlan(path: string): Promise<void>;
  newPlan(path?: string): void;
  savePlan(): Promise<void>;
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

export function createPlanActions(
  ws: Workspace,
  streamLive: (type: LiveType, payload: object) => Promise<void>,
): PlanActions {
  const { bridge, tree, planPath, planText, planDirty, busy, statusMsg } = ws;

  function planFiles(): TreeEntry[] {
    return tree.value.filter(isPlanFile).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  async function openPlan(path: string): Promise<void> {
    const ref = ws.rootRef.peek();
    if (ref === null) return;
    try {
      busy.value = `Opening ${path}…`;
      const text = await ws.readProjectFile(ref, path);
      batch(() => {
        planPath.value = path;
        planText.value = text;
        planDirty.value = false;
        ws.paneMode.value = 'plans';
        statusMsg.value = `Editing plan: ${path}`;
      });
    } catch (error) {
      ws.reportError(error, `Open plan ${path} failed`);
    } finally {
      busy.value = '';
    }
  }

  function newPlan(path: string = DEFAULT_PLAN_PATH): void {
    batch(() => {
      planPath.value = path;
      planText.value = planTemplate(path);
      planDirty.value = true;
      ws.paneMode.value = 'plans';
      statusMsg.value = `New plan draft: ${path} (unsaved)`;
    });
  }

  async function savePlan(): Promise<void> {
    const path = planPath.peek();
    if (path === null) return;
    const text = planText.peek();
    try {
      busy.value = 'Saving plan…';
      const result = await bridge.writeFile(ws.rootRef.peek()?.root, path, text);
      // A browser downloads the plan: nothing lands in the project, so the tree stays as it is.
      const downloaded = result?.mode === 'download';
      batch(() => {
        // Edits typed while the write was under way are not saved yet.
        if (planPath.peek() === path && planText.peek() === text) planDirty.value = false;
        statusMsg.value = downloaded ? `Downloaded ${lastSegment(path)} (browser mode)` : `Saved ${path}`;
      });
      void streamLive('plan', { file: path, action: 'saved' });
      if (!downloaded && !tree.peek().some((e) => e.path === path)) {
        const cut = path.lastIndexOf('/');
        const added: TreeEntry = { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile: true };
        tree.value = [...tree.peek(), added];
      }
    } catch (error) {
      ws.reportError(error, 'Save plan failed');
    } finally {
      busy.value = '';
    }
  }

  return { planFiles, openPlan, newPlan, savePlan };
}
