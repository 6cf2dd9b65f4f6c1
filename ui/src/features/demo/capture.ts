// The capture toolbar's presets and the steps around a native capture: the toolbar and the pointer are hidden
// while the window is photographed or filmed, and come back on every path.

/** The window sizes the native screenshot knows; a label is a text of the page or a name with the size. */
export const CAPTURE_PRESETS = [
  { id: 'current', label: 'demo.asShown' },
  { id: 'ogp', label: 'OGP (1200×630)' },
  { id: 'x-card', label: 'X Card (1200×675)' },
  { id: 'x-post', label: 'demo.square' },
  { id: 'x-post-45', label: 'X 4:5 (1080×1350)' },
  { id: 'story', label: 'demo.story' },
  { id: 'app-store', label: 'App Store (1280×800)' },
] as const;

export type CapturePreset = (typeof CAPTURE_PRESETS)[number]['id'];

/** How long "✅" or "❌" stays after a capture. */
export const CAPTURE_RESULT_DURATION = 2000;
/** The pause after hiding the toolbar and the pointer, so the window has repainted without them. */
export const CAPTURE_SETTLE_DELAY = 150;

const NO_POINTER_CLASS = 'capture-no-pointer';

/** Hides the pointer over the page (a rule in the stylesheet keyed on this class: `* { cursor: none !important; }`). */
export function hidePointer(hidden: boolean, root: HTMLElement = document.documentElement): void {
  root.classList.toggle(NO_POINTER_CLASS, hidden);
}

export const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** Resolves after the next two painted frames, so a change of the page is on screen. */
export function twoFrames(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}
