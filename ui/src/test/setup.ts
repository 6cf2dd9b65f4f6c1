import { beforeEach, vi } from 'vitest';

// The page logs failed background queries; the tests assert on state, not on the log.
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
