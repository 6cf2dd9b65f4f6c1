import { useEffect, useRef, useState } from 'react';
import { accountReachable } from './bridge';
import { CleaningOverlay } from './features/cleaning/CleaningOverlay';
import { ConfirmDialog } from './features/cleaning/ConfirmDialog';
import { ErrorBanner } from './components/ErrorBanner';
import { MainScreen } from './components/MainScreen';
import { Onboarding } from './components/Onboarding';
import { Splash } from './components/Splash';
import { DemoBanner } from './features/demo/DemoBanner';
import { DemoToolbar } from './features/demo/DemoToolbar';
import { afterFirstFrame } from './lib/afterFirstFrame';
import { SPLASH_DURATION } from './lib/constants';
import { usePage } from './store';

export function App() {
  const onboardStep = usePage((s) => s.onboardStep);
  const lang = usePage((s) => s.lang);
  const demoMode = usePage((s) => s.demoMode);
  const demoUnlocked = usePage((s) => s.demoUnlocked);
  // Before anything is rendered (children ask the bridge from their own effects): demo mode stored as on answers
  // from sample data from the first call.
  useState(() => usePage.getState().resumeDemo());
  // The splash greets returning users only: those who had finished onboarding when the page loaded.
  const [splash, setSplash] = useState(() => usePage.getState().onboardStep === 3);
  const startupDone = useRef(false);

  useEffect(() => {
    if (!splash) return;
    const id = setTimeout(() => setSplash(false), SPLASH_DURATION);
    return () => clearTimeout(id);
  }, [splash]);

  useEffect(() => {
    // Onboarding words its texts for the computer too, so this is asked before anything is shown.
    void usePage.getState().loadPlatformInfo();
  }, []);

  // Asked again when demo mode ends, since its sample bridge answered them while it was on. None
  // of it is on the first frame, so it waits until that frame is shown (the account's secret store
  // may have to be started first).
  useEffect(() => {
    let unsubscribe: (() => void) | undefined;
    const cancel = afterFirstFrame(() => {
      const s = usePage.getState();
      void s.loadAutoLaunch();
      void s.loadChatBackend();
      void s.initAuth();
      if (accountReachable()) unsubscribe = s.subscribeAuthEvents();
    });
    return () => {
      cancel();
      unsubscribe?.();
    };
  }, [demoMode]);

  // The disk's figures, the version and the update check wait for the first frame too.
  useEffect(() => {
    if (onboardStep !== 3 || demoMode || startupDone.current) return;
    return afterFirstFrame(() => {
      if (startupDone.current) return;
      startupDone.current = true;
      void usePage.getState().startupQueries();
    });
  }, [onboardStep, demoMode]);

  useEffect(() => {
    usePage.getState().greet();
  }, [onboardStep, lang, demoMode]);

  const theme = usePage((s) => s.theme);
  useEffect(() => {
    const root = document.documentElement;
    const system = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
    const apply = () => {
      root.dataset.theme = theme === 'system' ? (system?.matches ? 'dark' : 'light') : theme;
    };
    apply();
    if (theme !== 'system' || !system) return;
    // Following the system: a change of its preference while the page is open applies at once.
    system.addEventListener('change', apply);
    return () => system.removeEventListener('change', apply);
  }, [theme]);

  const shownLang = useRef(lang);
  useEffect(() => {
    document.documentElement.lang = lang;
    if (shownLang.current === lang) return;
    shownLang.current = lang;
    // What the native side wrote in the earlier language is asked again in this one.
    const s = usePage.getState();
    if (s.demoMode) {
      s.chooseDemoScenario(s.demoScenario);
      return;
    }
    void s.describeAgain();
    void s.reloadUsage();
    void s.describeProjectsAgain();
    void s.describeSystemSpaceAgain();
  }, [lang]);

  return (
    <div className="app">
      {demoMode && demoUnlocked && <DemoToolbar />}
      {demoMode && <DemoBanner />}
      <ErrorBanner />
      {splash ? <Splash /> : onboardStep < 3 ? <Onboarding /> : <MainScreen />}
      <ConfirmDialog />
      <CleaningOverlay />
    </div>
  );
}
