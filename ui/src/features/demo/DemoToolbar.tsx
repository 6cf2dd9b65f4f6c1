import { useEffect, useRef, useState } from 'react';
import { errorText, invokeNative } from '../../bridge';
import { useT } from '../../hooks';
import type { MessageKey, Translate } from '../../i18n';
import { usePage, type DemoScenario } from '../../store';
import {
  CAPTURE_PRESETS,
  CAPTURE_RESULT_DURATION,
  CAPTURE_SETTLE_DELAY,
  hidePointer,
  twoFrames,
  wait,
  type CapturePreset,
} from './capture';

const SCENARIOS: { id: DemoScenario; label: MessageKey }[] = [
  { id: 'scan', label: 'demo.scenarioScan' },
  { id: 'after', label: 'demo.scenarioAfter' },
  { id: 'orphans', label: 'demo.scenarioOrphans' },
];

/** A preset's label: the page's text where it has one, else its name as it is. */
const presetLabel = (label: string, t: Translate) => (label.startsWith('demo.') ? t(label as MessageKey) : label);

/** The system's detail of a failed capture (after the native side's own words), or nothing. */
/** The native side's text when there is no window to capture. */
const CAPTURE_NEEDS_WINDOW = 'capture works only in the desktop window';

function captureDetail(error: unknown): string {
  const text = errorText(error);
  const at = text.indexOf(': ');
  return at < 0 ? '' : text.slice(at + 2).trim();
}

/**
 * Demo mode's capture toolbar: scenario buttons, the assistant toggle, and the native screenshot, recording and
 * output-folder commands (always native, also while the page answers from sample data). It hides itself and the
 * pointer while the window is photographed or filmed. Where the window cannot be captured (browser mode) the
 * native side says so, and the toolbar shows that text.
 */
export function DemoToolbar() {
  const t = useT();
  const scenario = usePage((s) => s.demoScenario);
  const chooseScenario = usePage((s) => s.chooseDemoScenario);
  const realLLM = usePage((s) => s.demoRealLLM);
  const toggleRealLLM = usePage((s) => s.toggleDemoRealLLM);
  const [preset, setPreset] = useState<CapturePreset>('current');
  const [menuOpen, setMenuOpen] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [busy, setBusy] = useState(false);
  const [recording, setRecording] = useState(false);
  const [flash, setFlash] = useState<'✅' | '❌' | null>(null);
  const [failure, setFailure] = useState<{ key: MessageKey; detail: string } | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const menuRef = useRef<HTMLDivElement>(null);

  const conceal = (on: boolean) => {
    setHidden(on);
    hidePointer(on);
  };

  const showResult = (ok: boolean, failed: MessageKey = 'demo.captureFailed', error?: unknown) => {
    setFlash(ok ? '✅' : '❌');
    // The one refusal the native side words itself: no window to capture (browser mode).
    const noWindow = !ok && errorText(error) === CAPTURE_NEEDS_WINDOW;
    setFailure(ok ? null : noWindow ? { key: 'demo.captureNeedsWindow', detail: '' } : { key: failed, detail: captureDetail(error) });
    clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlash(null), CAPTURE_RESULT_DURATION);
  };

  useEffect(
    () => () => {
      clearTimeout(flashTimer.current);
      hidePointer(false);
    },
    [],
  );

  // A press anywhere outside the preset menu closes it.
  useEffect(() => {
    if (!menuOpen) return;
    const close = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener('pointerdown', close);
    return () => document.removeEventListener('pointerdown', close);
  }, [menuOpen]);

  // While filming, the toolbar is hidden and Escape ends the film.
  useEffect(() => {
    if (!recording) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      setRecording(false);
      invokeNative('demo_stop_recording').then(
        () => showResult(true),
        (error: unknown) => showResult(false, 'demo.recordFailed', error),
      ).finally(() => conceal(false));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [recording]);

  const screenshot = async () => {
    if (busy || recording) return;
    setBusy(true);
    setMenuOpen(false);
    conceal(true);
    await twoFrames();
    await wait(CAPTURE_SETTLE_DELAY);
    try {
      await invokeNative('demo_screenshot', { preset });
      showResult(true);
    } catch (error) {
      showResult(false, 'demo.captureFailed', error);
    } finally {
      conceal(false);
      setBusy(false);
    }
  };

  const record = async () => {
    if (busy || recording) return;
    setBusy(true);
    setMenuOpen(false);
    conceal(true);
    await wait(CAPTURE_SETTLE_DELAY);
    try {
      await invokeNative('demo_start_recording');
      setRecording(true);
    } catch (error) {
      conceal(false);
      showResult(false, 'demo.recordFailed', error);
    } finally {
      setBusy(false);
    }
  };

  const openFolder = () => {
    invokeNative('demo_open_output_folder').catch(() => undefined);
  };

  if (hidden) return null;
  return (
    <div className="demo-toolbar" role="toolbar" aria-label="DEMO">
      <span className="demo-badge">DEMO</span>
      {flash && (
        <span className="demo-flash" aria-hidden="true">
          {flash}
        </span>
      )}
      <div className="demo-scenarios" role="group" aria-label={t('demo.scenarios')}>
        {SCENARIOS.map((s) => (
          <button
            key={s.id}
            type="button"
            className={s.id === scenario ? 'demo-tool active' : 'demo-tool'}
            aria-pressed={s.id === scenario}
            onClick={() => chooseScenario(s.id)}
          >
            {t(s.label)}
          </button>
        ))}
      </div>
      <span className="demo-divider" aria-hidden="true">
        |
      </span>
      <button
        type="button"
        className="demo-tool"
        aria-pressed={realLLM}
        title={realLLM ? t('demo.aiReal') : t('demo.aiSample')}
        onClick={toggleRealLLM}
      >
        {realLLM ? '🧠 AI' : '💤 AI'}
      </button>
      <div className="demo-capture" ref={menuRef}>
        <button type="button" className="demo-tool" title={t('demo.screenshot')} aria-label={t('demo.screenshot')} disabled={busy} onClick={() => void screenshot()}>
          📷
        </button>
        <button
          type="button"
          className="demo-tool"
          aria-label={t('demo.size')}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && menuOpen) setMenuOpen(false);
          }}
        >
          ▾
        </button>
        {menuOpen && (
          <div className="demo-menu" role="menu" aria-label={t('demo.size')} onKeyDown={(e) => e.key === 'Escape' && setMenuOpen(false)}>
            {CAPTURE_PRESETS.map((p) => (
              <button
                key={p.id}
                type="button"
                role="menuitemradio"
                aria-checked={p.id === preset}
                className="demo-menu-item"
                onClick={() => {
                  setPreset(p.id);
                  setMenuOpen(false);
                }}
              >
                {p.id === preset ? `✓ ${presetLabel(p.label, t)}` : presetLabel(p.label, t)}
              </button>
            ))}
          </div>
        )}
        <button type="button" className="demo-tool" title={t('demo.record')} aria-label={t('demo.record')} disabled={busy} onClick={() => void record()}>
          🔴
        </button>
        <button type="button" className="demo-tool" title={t('demo.openFolder')} aria-label={t('demo.openFolder')} onClick={openFolder}>
          📁
        </button>
      </div>
      <p className="demo-message" role="status">
        {flash === '✅' ? '✅' : failure ? [t(failure.key), failure.detail].filter(Boolean).join(' ') : ''}
      </p>
    </div>
  );
}
