import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The end-to-end suite lives in ../e2e but uses this package's tools (vitest, playwright-core).
export default defineConfig({
  root: fileURLToPath(new URL('../e2e', import.meta.url)),
  resolve: {
    alias: {
      'playwright-core': fileURLToPath(new URL('./node_modules/playwright-core', import.meta.url)),
      '@axe-core/playwright': fileURLToPath(new URL('./node_modules/@axe-core/playwright', import.meta.url)),
    },
  },
  test: {
    include: ['*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
