// The settings tab: its own settings, and the groups of the account, updates, deletion history and demo features.
import { useEffect, useRef, useState } from 'react';
import { ChoiceGroup, OFF_ON, SettingsGroup } from '../../components/SettingsGroup';
import { AccountGroup } from '../../features/account/AccountGroup';
import { DemoGroup } from '../../features/demo/DemoGroup';
import { DeletionHistory } from '../../features/putback/DeletionHistory';
import { UpdatesGroup } from '../../features/updates/UpdatesGroup';
import { useT } from '../../hooks';
import { LANGS, LANGUAGE_NAMES, type MessageKey } from '../../i18n';
import { NAME_SAVED_DURATION } from '../../lib/constants';
import { usePage, THEMES, TONES, type Theme, type Tone } from '../../store';

const INTERVALS: { days: number; label: MessageKey }[] = [
  { days: 1, label: 'settings.days1' },
  { days: 3, label: 'settings.days3' },
  { days: 7, label: 'settings.days7' },
  { days: 14, label: 'settings.days14' },
  { days: 30, label: 'settings.days30' },
  { days: 0, label: 'settings.manualOnly' },
];

const THEME_LABELS: Record<Theme, MessageKey> = {
  system: 'settings.themeSystem',
  light: 'settings.themeLight',
  dark: 'settings.themeDark',
};

const TONE_LABELS: Record<Tone, MessageKey> = {
  gentle: 'settings.toneGentle',
  friendly: 'settings.toneFriendly',
  angry: 'settings.toneAngry',
};

function NameField() {
  const t = useT();
  const userName = usePage((s) => s.userName);
  const setUserName = usePage((s) => s.setUserName);
  const saveUserName = usePage((s) => s.saveUserName);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  // The field's own value: a blur right after typing may come before the next render.
  const save = (name: string) => {
    if (!saveUserName(name)) return;
    setSaved(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), NAME_SAVED_DURATION);
  };
  return (
    <SettingsGroup title={t('settings.nameTitle')} id="settings-name">
      <div className="row">
        <input
          className="text-input"
          value={userName}
          placeholder={t('settings.namePlaceholder')}
          aria-labelledby="settings-name"
          onChange={(e) => {
            setUserName(e.target.value);
            setSaved(false);
          }}
          onBlur={(e) => save(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
        {saved && (
          <span className="saved-note" role="status">
            {t('settings.nameSaved')}
          </span>
        )}
      </div>
    </SettingsGroup>
  );
}

/** The version; presses on it count towards unlocking demo mode. Not selectable, so quick presses select nothing. */
function VersionLine() {
  const version = usePage((s) => s.appVersion);
  const unlocked = usePage((s) => s.demoUnlocked);
  const tap = usePage((s) => s.handleVersionTap);
  return (
    <button type="button" className="version-line" onClick={tap}>
      Pocavel v{version}
      {unlocked ? ' 🎬' : ''}
    </button>
  );
}

export function SettingsTab() {
  const t = useT();
  const s = usePage();
  return (
    <div className="settings-tab">
      <AccountGroup />
      <NameField />
      <ChoiceGroup
        id="settings-interval"
        title={t('settings.scanIntervalTitle')}
        options={INTERVALS.map((i) => ({ value: i.days, label: t(i.label) }))}
        current={s.scanInterval}
        onPick={s.setScanInterval}
      />
      <ChoiceGroup
        id="settings-tone"
        title={t('settings.toneTitle')}
        options={TONES.map((tone) => ({ value: tone, label: t(TONE_LABELS[tone]) }))}
        current={s.tone}
        onPick={s.setTone}
      />
      <ChoiceGroup
        id="settings-theme"
        title={t('settings.themeTitle')}
        options={THEMES.map((theme) => ({ value: theme, label: t(THEME_LABELS[theme]) }))}
        current={s.theme}
        onPick={s.setTheme}
      />
      <ChoiceGroup
        id="settings-language"
        title={t('settings.languageTitle')}
        options={LANGS.map((lang) => ({ value: lang, label: LANGUAGE_NAMES[lang] }))}
        current={s.lang}
        onPick={s.setLanguage}
      />
      <ChoiceGroup
        id="settings-autolaunch"
        title={t('settings.autoLaunchTitle')}
        options={OFF_ON}
        current={s.autoLaunch}
        onPick={(enabled) => void s.setAutoLaunch(enabled)}
      />
      {s.homeLayout !== 'xdg' && (
        <SettingsGroup title={t('settings.accessTitle')} id="settings-access">
          <button type="button" className="button secondary small" onClick={() => void s.openSystemPreferences()}>
            {t('settings.accessOpen')}
          </button>
          <p className="hint">{t('settings.accessHint')}</p>
        </SettingsGroup>
      )}
      <UpdatesGroup />
      <DeletionHistory />
      {s.demoUnlocked && <DemoGroup />}
      <VersionLine />
    </div>
  );
}
