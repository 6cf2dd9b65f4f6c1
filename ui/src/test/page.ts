import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { setDemoTransport, setNativeTransport } from '../bridge';
import { resetPage } from '../store';

/**
 * For the tests of rendered components: each test starts on the app's store over a fresh English page with the
 * given stored items, and leaves nothing rendered or plugged in behind it.
 */
export function freshPageForEachTest(stored: Record<string, string> = {}) {
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('appLanguage', 'en');
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    resetPage();
  });
  afterEach(() => {
    cleanup();
    setNativeTransport(null);
    setDemoTransport(null);
  });
}
