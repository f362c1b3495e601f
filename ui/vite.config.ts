import { defineConfig } from 'vitest/config';

// The host embeds exactly these three files and the page document names them,
// so the output names are fixed rather than content-hashed.
const SCRIPT = 'assets/index-Cm13CPYv.js';
const STYLE = 'assets/index-Cxk3UZYM.css';

// Host of the knowledge service's default URL; the host's security policy is
// built from the same CMake setting, which passes it here.
const ragHost = process.env.GLIMRA_RAG_HOST || 'localhost';

export default defineConfig({
  base: './',
  define: {
    __GLIMRA_RAG_HOST__: JSON.stringify(ragHost),
  },
  build: {
    outDir: process.env.GLIMRA_UI_OUT || 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        entryFileNames: SCRIPT,
        chunkFileNames: SCRIPT,
        assetFileNames: (info) => (info.names.some((n) => n.endsWith('.css')) ? STYLE : 'assets/[name][extname]'),
      },
    },
  },
  test: {
    // Pure logic runs in Node; a file that needs a document says so in its
    // first line (`// @vitest-environment jsdom`): setting up jsdom costs a
    // second or more per file.
    environment: 'node',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
