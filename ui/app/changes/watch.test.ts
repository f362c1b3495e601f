// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { answerOf, changed, changesApp, fakeGit } from './testing';
import { CHANGES_DEBOUNCE_MS, watchChanges } from './watch';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('watchChanges', () => {
  it('asks again on focus, and once a moment after a burst of file events for the open folder', async () => {
    const git = fakeGit(answerOf([changed('a.py')]));
    const app = await changesApp({ 'a.py': 'a\n' }, git);
    const focus = new EventTarget();
    let emit: (e: { root: string; paths: string[] }) => void = () => {};
    const timers: { fn: () => void; ms: number }[] = [];
    const stop = watchChanges(app, {
      focusTarget: focus,
      onFilesChanged: (handler) => ((emit = handler), () => (emit = () => {})),
      setTimer: (fn, ms) => timers.push({ fn, ms }) - 1,
      clearTimer: (h) => (timers[h as number].fn = () => {}),
    });
    await tick();
    git.calls.length = 0;

    focus.dispatchEvent(new Event('focus'));
    expect(git.calls).toEqual(['changes HEAD']);
    emit({ root: '/work/proj', paths: ['a.py'] });
    emit({ root: '/work/proj', paths: ['b.py'] });
    emit({ root: '/elsewhere', paths: ['x'] });
    expect(timers.map((t) => t.ms)).toEqual([CHANGES_DEBOUNCE_MS, CHANGES_DEBOUNCE_MS]);
    for (const t of timers) t.fn();
    expect(git.calls).toEqual(['changes HEAD', 'changes HEAD']);

    stop();
    focus.dispatchEvent(new Event('focus'));
    emit({ root: '/work/proj', paths: ['a.py'] });
    expect(git.calls.length).toBe(2);
  });
});
