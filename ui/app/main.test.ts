// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type HostWindow = Window & { __HOST__?: unknown };

function $(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
}

describe('page entry', () => {
  beforeEach(() => {
    vi.resetModules();
    document.body.innerHTML = '<div id="app"></div>';
    delete document.documentElement.dataset.host;
  });
  afterEach(() => {
    delete (window as HostWindow).__HOST__;
  });

  it.each([
    ['browser', undefined],
    ['desktop', { core: { invoke: async () => null } }],
  ])('marks the %s mode', async (mode, host) => {
    if (host) (window as HostWindow).__HOST__ = host;
    await import('./main');
    expect(document.documentElement.dataset.host).toBe(mode);
  });

  it('mounts the frame on the page workspace and follows it', async () => {
    await import('./main');
    expect(document.querySelectorAll('#app > .shell')).toHaveLength(1);
    expect($('#status').textContent).toBe('Open a Glimra project folder to begin.');
    expect($('#stack-badge').childNodes).toHaveLength(0);
    expect($('#tab-files').classList.contains('active')).toBe(true);

    $('.btn.ghost').click();
    expect($('#stack-badge').textContent).toBe('glimra-python · 90%');
    expect($('#status').textContent).toMatch(/^Loaded demo glimra-python project\./);
    expect($('#tree').textContent).toContain('app.py');

    $('#tab-plans').click();
    expect($('#tab-plans').classList.contains('active')).toBe(true);
    expect($('#tree').textContent).toContain('v3-roadmap.md');
  });
});
