// The page's entry. The bridge fixes desktop or browser mode from
// `window.__HOST__` the moment this module is evaluated.
import './styles.css';

const hostAtLoad = typeof (window as { __HOST__?: unknown }).__HOST__ === 'object';
document.documentElement.dataset.host = hostAtLoad ? 'desktop' : 'browser';

const app = document.getElementById('app');
if (app) {
  const shell = document.createElement('div');
  shell.className = 'shell';
  shell.textContent = 'Glimra Code Viewer';
  app.append(shell);
}
