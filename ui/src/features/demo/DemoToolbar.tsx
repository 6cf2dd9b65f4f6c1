import { useEffect, useRef, useState } from 'react';
import { errorText, invokeNative } from '../../bridge';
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

const SCENARIOS: { id: DemoScenario; label: string }[] = [
  { id: 'scan', label: 'スキャン' },
  { id: 'after', label: 'お掃除後' },
  { id: 'orphans', label: '残骸' },
];

/**
 * Demo mode's capture toolbar: scenario buttons, the assistant toggle, and the native screenshot, recording and
 * output-folder commands (always native, also while the page answers from sample data). It hides itself and the
 * pointer while the window is photographed or filmed. Where the window cannot be captured (browser mode) the
 * native side says so, and the toolbar shows that text.
 */
export function DemoToolbar() {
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
  const [message, setMessage] = useState<string | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const menuRef = useRef<HTMLDivElement>(null);

  const conceal = (on: boolean) => {
    setHidden(on);
    hidePointer(on);
  };

  const showResult = (ok: boolean, error?: unknown) => {
    setFlash(ok ? '✅' : '❌');
    setMessage(ok ? null : errorText(error) || null);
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
        (error: unknown) => showResult(false, error),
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
      showResult(false, error);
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
      showResult(false, error);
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
      <div className="demo-scenarios" role="group" aria-label="シナリオ">
        {SCENARIOS.map((s) => (
          <button
            key={s.id}
            type="button"
            className={s.id === scenario ? 'demo-tool active' : 'demo-tool'}
            aria-pressed={s.id === scenario}
            onClick={() => chooseScenario(s.id)}
          >
            {s.label}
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
        title={realLLM ? 'リアルAI応答中' : 'デモAI応答中'}
        onClick={toggleRealLLM}
      >
        {realLLM ? '🧠 AI' : '💤 AI'}
      </button>
      <div className="demo-capture" ref={menuRef}>
        <button type="button" className="demo-tool" title="スクリーンショット" aria-label="スクリーンショット" disabled={busy} onClick={() => void screenshot()}>
          📷
        </button>
        <button
          type="button"
          className="demo-tool"
          aria-label="サイズ"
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
          <div className="demo-menu" role="menu" aria-label="サイズ" onKeyDown={(e) => e.key === 'Escape' && setMenuOpen(false)}>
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
                {p.id === preset ? `✓ ${p.label}` : p.label}
              </button>
            ))}
          </div>
        )}
        <button type="button" className="demo-tool" title="録画開始（Esc で停止）" aria-label="録画開始（Esc で停止）" disabled={busy} onClick={() => void record()}>
          🔴
        </button>
        <button type="button" className="demo-tool" title="保存先を開く" aria-label="保存先を開く" onClick={openFolder}>
          📁
        </button>
      </div>
      <p className="demo-message" role="status">
        {flash === '✅' ? '✅' : message ?? ''}
      </p>
    </div>
  );
}
