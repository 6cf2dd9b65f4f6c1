import { setDemoTransport } from '../../bridge';
import { demoTransport } from '../../bridge/demo';
import { DEMO_UNLOCK_TAPS, VERSION_TAP_TIMEOUT } from '../../lib/constants';
import { KEYS, readItem, removeItem, writeItem } from '../../lib/persist';
import type { SliceCreator } from '../../store/types';
import { sampleData } from './sampleData';
import { demoScript, type DemoScenario } from './scripts';

export type { DemoScenario } from './scripts';

/**
 * Demo mode: unlocked from the version line, it fills every screen with sample data and answers the page's
 * commands from it, so that pictures and films can be taken without touching anything.
 */
export interface DemoSlice {
  demoUnlocked: boolean;
  demoMode: boolean;
  demoScenario: DemoScenario;
  /** The assistant toggle of the demo toolbar; the sample bridge answers the chat either way. */
  demoRealLLM: boolean;
  /** One press on the version line: seven, each within the tap timeout of the previous one, toggle the unlock. */
  handleVersionTap(): void;
  /** Demo mode on (with `scenario`, else the current one) or off. */
  toggleDemoMode(on: boolean, scenario?: DemoScenario): void;
  chooseDemoScenario(scenario: DemoScenario): void;
  toggleDemoRealLLM(): void;
  /** At load: demo mode stored as on answers from sample data before anything is asked. */
  resumeDemo(): void;
}

function initialScenario(): DemoScenario {
  const stored = readItem(KEYS.demoScenario);
  return stored === 'after' || stored === 'orphans' ? stored : 'scan';
}

export const createDemoSlice: SliceCreator<DemoSlice> = (set, get) => {
  // Not rendered, so held per store instance rather than in the state.
  let versionTaps = 0;
  let versionTapReset: ReturnType<typeof setTimeout> | undefined;
  let demoResumed = false;

  /** Puts the sample data everywhere the page shows data and answers page commands from it. */
  const loadDemo = (scenario: DemoScenario) => {
    const s = get();
    const layout = s.homeLayout ?? 'macos';
    const now = Date.now();
    const sample = sampleData(layout, now, s.lang);
    setDemoTransport(demoTransport(sample, (lang) => sampleData(layout, now, lang)));
    s.showConversation(demoScript(scenario, s.lang, sample, s.homeLayout));
    s.recordDiskInfo(sample.disk);
    s.showMeasured(sample.breakdown, sample.orphans);
    s.showScan(sample.scan);
    s.setUserName(sample.userName);
    s.skipOnboarding();
  };

  /** The page's own data again, asked anew where it is shown. */
  const unloadDemo = () => {
    setDemoTransport(null);
    const s = get();
    s.clearScan();
    s.resetMeasured();
    s.clearConversation();
    s.reloadUserName();
    s.restoreFrame();
  };

  return {
    demoUnlocked: readItem(KEYS.demoUnlocked) === 'true',
    demoMode: readItem(KEYS.demoMode) === 'true',
    demoScenario: initialScenario(),
    demoRealLLM: readItem(KEYS.demoRealLLM) === 'true',

    handleVersionTap() {
      versionTaps += 1;
      clearTimeout(versionTapReset);
      if (versionTaps < DEMO_UNLOCK_TAPS) {
        versionTapReset = setTimeout(() => (versionTaps = 0), VERSION_TAP_TIMEOUT);
        return;
      }
      versionTaps = 0;
      if (!get().demoUnlocked) {
        writeItem(KEYS.demoUnlocked, 'true');
        set({ demoUnlocked: true });
        return;
      }
      removeItem(KEYS.demoUnlocked);
      set({ demoUnlocked: false });
      if (get().demoMode) get().toggleDemoMode(false);
    },

    toggleDemoMode(on, scenario) {
      if (on) {
        const chosen = scenario ?? get().demoScenario;
        writeItem(KEYS.demoMode, 'true');
        writeItem(KEYS.demoScenario, chosen);
        set({ demoMode: true, demoScenario: chosen });
        loadDemo(chosen);
        return;
      }
      writeItem(KEYS.demoMode, 'false');
      set({ demoMode: false });
      unloadDemo();
    },

    chooseDemoScenario(scenario) {
      writeItem(KEYS.demoScenario, scenario);
      set({ demoScenario: scenario });
      if (get().demoMode) loadDemo(scenario);
    },

    toggleDemoRealLLM() {
      const next = !get().demoRealLLM;
      writeItem(KEYS.demoRealLLM, String(next));
      set({ demoRealLLM: next });
    },

    resumeDemo() {
      if (!get().demoMode || demoResumed) return;
      demoResumed = true;
      loadDemo(get().demoScenario);
      // The sample's paths follow the home layout, which the native side tells a moment later.
      const before = get().homeLayout;
      void get()
        .loadPlatformInfo()
        .then(() => {
          const s = get();
          if (s.demoMode && s.homeLayout !== before) loadDemo(s.demoScenario);
        });
    },
  };
};
