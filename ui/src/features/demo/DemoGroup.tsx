import { Choices, OFF_ON, SettingsGroup } from '../../components/SettingsGroup';
import { useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { usePage } from '../../store';
import type { DemoScenario } from './scripts';

const DEMO_SCENARIOS: { id: DemoScenario; label: MessageKey }[] = [
  { id: 'scan', label: 'settings.demoScan' },
  { id: 'after', label: 'settings.demoAfter' },
  { id: 'orphans', label: 'settings.demoOrphans' },
];

/** Demo mode on or off, and its scenario; shown once demo mode is unlocked. */
export function DemoGroup() {
  const t = useT();
  const on = usePage((s) => s.demoMode);
  const scenario = usePage((s) => s.demoScenario);
  const toggle = usePage((s) => s.toggleDemoMode);
  const choose = usePage((s) => s.chooseDemoScenario);
  return (
    <SettingsGroup title={t('settings.demoTitle')} id="settings-demo">
      <p className="hint demo-desc">{t('settings.demoDesc')}</p>
      <Choices
        labelledBy="settings-demo"
        options={OFF_ON}
        current={on}
        onPick={(enabled) => toggle(enabled)}
      />
      <h3 className="settings-subtitle" id="settings-demo-scenario">
        {t('settings.demoScenario')}
      </h3>
      <Choices
        labelledBy="settings-demo-scenario"
        options={DEMO_SCENARIOS.map((d) => ({ value: d.id, label: t(d.label) }))}
        current={scenario}
        onPick={choose}
      />
    </SettingsGroup>
  );
}
