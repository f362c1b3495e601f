// A real directory handle for a page in Chromium, without the folder
// picker (which cannot be driven headless): the folder is dropped on the
// page through the DevTools protocol, and the page keeps the handle the
// drop gives as `window.__droppedFolder`.

/** Drops `path` (a folder on disk) on the page; resolves once the page holds its handle. */
export async function dropFolder(driver, path) {
  await driver.executeScript(`
    window.__droppedFolder = null;
    const take = (event) => event.preventDefault();
    window.addEventListener('dragover', take, true);
    window.addEventListener('drop', async (event) => {
      event.preventDefault();
      event.stopPropagation();
      window.__droppedFolder = await event.dataTransfer.items[0].getAsFileSystemHandle();
    }, { capture: true, once: true });`);
  const data = { items: [], files: [path], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await driver.sendAndGetDevToolsCommand('Input.dispatchDragEvent', { type, x: 200, y: 200, data });
  }
  await driver.wait(() => driver.executeScript('return window.__droppedFolder !== null'), 10000);
  const kind = await driver.executeScript('return window.__droppedFolder.kind');
  if (kind !== 'directory') throw new Error(`the drop gave a ${kind}, not a folder`);
}
