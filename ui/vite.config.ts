import { defineConfig } from 'vitest/config';

// The page is written against React's API and rendered by Preact through its compatibility layer, a fraction of
// React's DOM renderer in size. Every import of React (the page's, the store library's and the testing library's)
// resolves to it, so the code keeps React's imports and types.
const reactOnPreact = [
  { find: /^react-dom\/test-utils$/, replacement: 'preact/test-utils' },
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react(-dom)?$/, replacement: 'preact/compat' },
  { find: /^react\/jsx-(dev-)?runtime$/, replacement: 'preact/jsx-$1runtime' },
];

export default defineConfig({
  // Relative URLs let the same build load from the desktop asset server and from browser mode.
  base: './',
  resolve: { alias: reactOnPreact },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The content policy allows images from 'self' only, so nothing may be inlined as a data: URL.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Generous: the suites run beside the native ones on two cores, and a slow machine is no failure.
    testTimeout: 30000,
    setupFiles: ['src/test/setup.ts'],
    // The tests keep React's testing library's imports; its Preact counterpart renders through the same Preact.
    alias: { '@testing-library/react': '@testing-library/preact' },
    // Through Vite's resolver, so the store library's own import of React reaches the same Preact as the page's.
    server: { deps: { inline: ['zustand'] } },
  },
});
