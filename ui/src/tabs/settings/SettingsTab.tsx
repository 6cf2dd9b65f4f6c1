import { useEffect, useRef, useState, type ReactNode } from 'react';
import { GoogleButton } from '../../features/account/GoogleButton';
import { useT } from '../../hooks';
import { LANGS, LANGUAGE_NAMES, type MessageKey } from '../../i18n';
import { NAME_SAVED_DURATION } from '../../lib/constants';
import { formatSize } from '../../lib/format';
import { usePage, TONES, type DemoScenario, type Tone } from '../../store';
import type { DeletionLogEntry, RestoreLogEntry } from '../../types';

const INTERVALS: { days: number; label: MessageKey }[] = [
  { days: 1, label: 'settings.days1' },
  { days: 3, label: 'settings.days3' },
  { days: 7, label: 'settings.days7' },
  { days: 14, label: 'settings.days14' },
  { days: 30, label: 'settings.days30' },
  { days: 0, label: 'settings.manualOnly' },
];

const TONE_LABELS: Record<Tone, MessageKey> = {
  gentle: 'settings.toneGentle',
  friendly: 'settings.toneFriendly',
  angry: 'settings.toneAngry',
};

function Group({ title, id, children }: { title: string; id: string; children: ReactNode }) {
  return (
    <section className="settings-group" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

function Choices<T extends string | number | boolean>(props: {
  options: { value: T; label: string }[];
  current: T;
  onPick: (value: T) => void;
  labelledBy: string;
}) {
  return (
    <div className="choices" role="group" aria-labelledby={props.labelledBy}>
      {props.options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === props.current ? 'chip active' : 'chip'}
          aria-pressed={o.value === props.current}
          onClick={() => props.onPick(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

function Account() {
  const t = useT();
  const auth = usePage((s) => s.authState);
  const authError = usePage((s) => s.authError);
  const logout = usePage((s) => s.logout);
  const backend = usePage((s) => s.chatBackend);
  return (
    <Group title="Google" id="settings-account">
      {auth.is_authenticated ? (
        <div className="row">
          <span className="account-email">{auth.email || t('settings.loggedIn')}</span>
          <button type="button" className="button secondary small" onClick={() => void logout()}>
            {t('settings.logout')}
          </button>
        </div>
      ) : (
        <GoogleButton small />
      )}
      {authError && (
        <p className="auth-error" role="alert">
          {authError}
        </p>
      )}
      {backend?.kind === 'local' && <p className="hint">{t('settings.localModel', { model: backend.model })}</p>}
    </Group>
  );
}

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
    <Group title={t('settings.nameTitle')} id="settings-name">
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
    </Group>
  );
}

function UpdateBanner() {
  const t = useT();
  const available = usePage((s) => s.updateAvailable);
  const progress = usePage((s) => s.updateProgress);
  const installing = usePage((s) => s.updateInstalling);
  const failed = usePage((s) => s.updateError);
  const handleUpdate = usePage((s) => s.handleUpdate);
  if (!available) return null;
  return (
    <section className="update-banner" aria-live="polite">
      <p>
        <span aria-hidden="true">🎉 </span>
        {t('update.available')} {t('update.version', { version: available.version })}
      </p>
      {progress !== null ? (
        <>
          <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
            <div className="progress-fill" style={{ width: `${progress}%` }} />
          </div>
          <p>{installing ? t('update.installing') : t('update.downloading', { progress })}</p>
        </>
      ) : (
        <button type="button" className="button primary small" disabled={installing} onClick={() => void handleUpdate()}>
          {t('update.button')}
        </button>
      )}
      {failed && (
        <p className="auth-error" role="alert">
          {t('update.failed')}
        </p>
      )}
    </section>
  );
}

/** Whether the restore log holds a successful put-back of `entry`'s path made after it was moved. */
function wasPutBack(entry: DeletionLogEntry, restores: RestoreLogEntry[] | null): boolean {
  return (restores ?? []).some((r) => r.success && r.path === entry.path && r.timestamp >= entry.timestamp);
}

/** A moved item's state in the history: put back already, a button while the Trash still holds it, or nothing. */
function PutBackCell({ entry }: { entry: DeletionLogEntry }) {
  const t = useT();
  const putBackDone = usePage((s) => wasPutBack(entry, s.restoreLog));
  const inTrash = usePage((s) => s.inTrash[entry.path] === true);
  const running = usePage((s) => s.putBackRunning);
  const putBack = usePage((s) => s.putBack);
  const setError = usePage((s) => s.setOperationError);
  if (putBackDone && !inTrash) return <span className="log-putback done">{t('putback.done')}</span>;
  if (!inTrash) return null;
  const press = async () => {
    try {
      const [result] = await putBack([entry.path]);
      if (result && !result.success) setError(result.error ?? t('putback.failed'));
    } catch {
      setError(t('putback.failed'));
    }
  };
  return (
    <button
      type="button"
      className="button small secondary log-putback"
      aria-label={`${t('putback.button')}: ${entry.path}`}
      disabled={running}
      onClick={() => void press()}
    >
      {t('putback.button')}
    </button>
  );
}

function DeletionLog() {
  const t = useT();
  const fetchLog = usePage((s) => s.fetchDeletionLog);
  const checkTrash = usePage((s) => s.checkTrash);
  const loadRestoreLog = usePage((s) => s.loadRestoreLog);
  const [entries, setEntries] = useState<DeletionLogEntry[] | null>(null);
  const [open, setOpen] = useState(false);
  const press = async () => {
    const list = await fetchLog();
    if (!list) return;
    setEntries(list);
    setOpen((o) => !o);
    if (!open) {
      // Which moved items the Trash still holds, and which were put back already.
      await Promise.all([checkTrash([...new Set(list.filter((e) => e.success).map((e) => e.path))]), loadRestoreLog()]);
    }
  };
  return (
    <Group title={t('settings.deletionLogTitle')} id="settings-log">
      <button type="button" className="button secondary small" aria-expanded={open} onClick={() => void press()}>
        {open ? t('settings.deletionLogClose') : t('settings.deletionLogOpen')}
      </button>
      {open && entries && (
        entries.length === 0 ? (
          <p className="hint">{t('settings.deletionLogEmpty')}</p>
        ) : (
          <ul className="log-list">
            {entries.map((e, i) => (
              <li key={i} className={e.success ? 'log-row' : 'log-row failed'}>
                <span className="log-date">{e.timestamp.split(' ')[0]}</span>
                <span className="log-category" title={e.path}>
                  {e.category}
                </span>
                <span className="log-size">{e.success ? formatSize(e.size_bytes) : t('settings.deletionLogFailed')}</span>
                {e.success && <PutBackCell entry={e} />}
              </li>
            ))}
          </ul>
        )
      )}
    </Group>
  );
}

const DEMO_SCENARIOS: { id: DemoScenario; label: MessageKey }[] = [
  { id: 'scan', label: 'settings.demoScan' },
  { id: 'after', label: 'settings.demoAfter' },
  { id: 'orphans', label: 'settings.demoOrphans' },
];

function DemoGroup() {
  const t = useT();
  const on = usePage((s) => s.demoMode);
  const scenario = usePage((s) => s.demoScenario);
  const toggle = usePage((s) => s.toggleDemoMode);
  const choose = usePage((s) => s.chooseDemoScenario);
  return (
    <Group title={t('settings.demoTitle')} id="settings-demo">
      <p className="hint demo-desc">{t('settings.demoDesc')}</p>
      <Choices
        labelledBy="settings-demo"
        options={[
          { value: false, label: 'OFF' },
          { value: true, label: 'ON' },
        ]}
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
    </Group>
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
      <Account />
      <NameField />
      <Group title={t('settings.scanIntervalTitle')} id="settings-interval">
        <Choices
          labelledBy="settings-interval"
          options={INTERVALS.map((i) => ({ value: i.days, label: t(i.label) }))}
          current={s.scanInterval}
          onPick={s.setScanInterval}
        />
      </Group>
      <Group title={t('settings.toneTitle')} id="settings-tone">
        <Choices
          labelledBy="settings-tone"
          options={TONES.map((tone) => ({ value: tone, label: t(TONE_LABELS[tone]) }))}
          current={s.tone}
          onPick={s.setTone}
        />
      </Group>
      <Group title={t('settings.languageTitle')} id="settings-language">
        <Choices
          labelledBy="settings-language"
          options={LANGS.map((lang) => ({ value: lang, label: LANGUAGE_NAMES[lang] }))}
          current={s.lang}
          onPick={s.setLanguage}
        />
      </Group>
      <Group title={t('settings.autoLaunchTitle')} id="settings-autolaunch">
        <Choices
          labelledBy="settings-autolaunch"
          options={[
            { value: false, label: 'OFF' },
            { value: true, label: 'ON' },
          ]}
          current={s.autoLaunch}
          onPick={(enabled) => void s.setAutoLaunch(enabled)}
        />
      </Group>
      {s.homeLayout !== 'xdg' && (
        <Group title={t('settings.accessTitle')} id="settings-access">
          <button type="button" className="button secondary small" onClick={() => void s.openSystemPreferences()}>
            {t('settings.accessOpen')}
          </button>
          <p className="hint">{t('settings.accessHint')}</p>
        </Group>
      )}
      <UpdateBanner />
      <DeletionLog />
      {s.demoUnlocked && <DemoGroup />}
      <VersionLine />
    </div>
  );
}
