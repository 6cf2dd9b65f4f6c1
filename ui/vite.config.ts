import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  // Relative URLs let the same build load from the desktop asset server and from browser mode.
  base: './',
  plugins: [react()],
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
  },
});
