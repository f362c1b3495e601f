// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { holdModal, makeDialog } from './modal';

afterEach(() => {
  document.body.replaceChildren();
});

function page(): { opener: HTMLButtonElement; overlay: HTMLElement; box: HTMLElement; first: HTMLElement; last: HTMLElement } {
  document.body.innerHTML = `<div id="app"><div class="shell"><button id="opener">Open</button></div>
    <div class="overlay"><div class="box"><h2 id="t">Title</h2><input id="first"><button hidden>Gone</button><button id="last">OK</button></div></div></div>
    <div id="announce" aria-live="polite"></div>`;
  const get = (s: string) => document.querySelector(s) as HTMLElement;
  return { opener: get('#opener') as HTMLButtonElement, overlay: get('.overlay'), box: get('.box'), first: get('#first'), last: get('#last') };
}

const tab = (el: Element, shiftKey = false) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }));

describe('modal dialogs', () => {
  it('makes the page inert, keeps Tab inside and gives the focus back on close', () => {
    const { opener, overlay, box, first, last } = page();
    makeDialog(box, 't');
    expect([box.getAttribute('role'), box.getAttribute('aria-modal'), box.getAttribute('aria-labelledby')]).toEqual(['dialog', 'true', 't']);
    opener.focus();
    const release = holdModal(overlay, box);
    first.focus();
    // The page beside the overlay; never the dialog, its ancestors or the live region.
    expect([...document.querySelectorAll('[inert]')].map((e) => e.className)).toEqual(['shell']);
    tab(last);
    expect(document.activeElement).toBe(first);
    tab(first, true);
    expect(document.activeElement).toBe(last);
    // A Tab between two of its controls is left to the browser.
    first.focus();
    expect(tab(first)).toBe(true);
    release();
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
    expect(document.activeElement).toBe(opener);
  });

  it('leaves the focus alone when it has moved elsewhere, and leaves inert what already was', () => {
    const { opener, overlay, box } = page();
    const elsewhere = document.createElement('button');
    elsewhere.setAttribute('inert', '');
    document.body.append(elsewhere);
    opener.focus();
    const release = holdModal(overlay, box);
    const other = document.createElement('input');
    document.body.prepend(other);
    other.focus();
    release();
    expect(document.activeElement).toBe(other);
    expect(elsewhere.hasAttribute('inert')).toBe(true);
  });
});
