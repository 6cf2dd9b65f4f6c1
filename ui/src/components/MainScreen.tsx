import { useRef, type KeyboardEvent } from 'react';
import { useT } from '../hooks';
import type { MessageKey } from '../i18n';
import { TABS, usePage, type TabId } from '../store';
import { ChatTab } from '../tabs/chat/ChatTab';
import { QuickTab } from '../tabs/quick/QuickTab';
import { ReviewTab } from '../tabs/review/ReviewTab';
import { SettingsTab } from '../tabs/settings/SettingsTab';
import { Mascot } from './Mascot';

const TAB_LABELS: Record<TabId, MessageKey> = {
  ohanashi: 'tabs.chat',
  real: 'tabs.real',
  tonikaku: 'tabs.tonikaku',
  settings: 'tabs.settings',
};

const TAB_DESCRIPTIONS: Record<TabId, MessageKey> = {
  ohanashi: 'tabDesc.ohanashi',
  real: 'tabDesc.real',
  tonikaku: 'tabDesc.tonikaku',
  settings: 'tabDesc.settings',
};

function Header() {
  const t = useT();
  const userName = usePage((s) => s.userName);
  const stored = userName.trim();
  return (
    <header className="app-header">
      <Mascot size={32} />
      <h1 className="app-title">{stored ? t('header.title', { name: stored }) : t('header.default')}</h1>
    </header>
  );
}

function TabBar() {
  const t = useT();
  const tab = usePage((s) => s.tab);
  const setTab = usePage((s) => s.setTab);
  const refs = useRef<Partial<Record<TabId, HTMLButtonElement | null>>>({});

  // Arrow keys move between tabs as in a native tab list.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = TABS.indexOf(tab);
    let next: number | null = null;
    if (event.key === 'ArrowRight') next = (index + 1) % TABS.length;
    else if (event.key === 'ArrowLeft') next = (index - 1 + TABS.length) % TABS.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = TABS.length - 1;
    if (next === null) return;
    event.preventDefault();
    const id = TABS[next] as TabId;
    setTab(id);
    refs.current[id]?.focus();
  };

  return (
    <div className="tab-bar" role="tablist" aria-label="Pocavel" onKeyDown={onKeyDown}>
      {TABS.map((id) => (
        <button
          key={id}
          ref={(el) => {
            refs.current[id] = el;
          }}
          type="button"
          role="tab"
          id={`tab-${id}`}
          aria-selected={tab === id}
          aria-controls="tab-panel"
          tabIndex={tab === id ? 0 : -1}
          className={tab === id ? 'tab active' : 'tab'}
          onClick={() => setTab(id)}
        >
          {t(TAB_LABELS[id])}
        </button>
      ))}
    </div>
  );
}

export function MainScreen() {
  const t = useT();
  const tab = usePage((s) => s.tab);
  return (
    <div className="main-screen">
      <Header />
      <main className="tab-main">
        <TabBar />
        <p className="tab-desc">
          <span aria-hidden="true">👻 </span>
          {t(TAB_DESCRIPTIONS[tab])}
        </p>
        <div id="tab-panel" className="tab-panel" role="tabpanel" tabIndex={-1} aria-labelledby={`tab-${tab}`}>
          {tab === 'ohanashi' && <ChatTab />}
          {tab === 'real' && <ReviewTab />}
          {tab === 'tonikaku' && <QuickTab />}
          {tab === 'settings' && <SettingsTab />}
        </div>
      </main>
    </div>
  );
}
