// The page's entry. Importing the bridge fixes desktop or browser mode from
// `window.__HOST__` before anything else of the page runs.
import './styles.css';
import { isDesktop } from './bridge';

document.documentElement.dataset.host = isDesktop ? 'desktop' : 'browser';

const app = document.getElementById('app');
if (app) {
  const shell = document.createElement('div');
  shell.className = 'shell';
  shell.textContent = 'Glimra Code Viewer';
  app.append(shell);
}
