import { options } from 'preact';
import { beforeEach, vi } from 'vitest';

// The page logs failed background queries; the tests assert on state, not on the log.
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

// Effects (and the clean-ups of unmounted components) wait for the next painted frame, which jsdom only
// approximates with a 100 ms fallback timer; that timer could outlive a test file's environment. The next task
// serves the tests as well and keeps each file's effects inside its own run.
options.requestAnimationFrame = (flush) => setTimeout(flush);
