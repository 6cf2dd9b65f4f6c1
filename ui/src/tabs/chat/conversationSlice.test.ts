import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { showText } from '../../lib/nativeError';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, disk, en, freshPage, logs, moved, pip, until } from '../../test/fixtures';
import type { AppScanResult, ScanResult } from '../../types';
import type { ChatTurn } from './assistantHistory';
import { scanDue } from './conversationSlice';
import { quickReplyIndex, userSays, type ChatMessage } from './messages';

let store = freshPage();
const s = () => store.getState();
const DAY = 86_400_000;
const SIGNED_IN = { is_authenticated: true, user_id: 'u1', email: 'aki@example.com', display_name: 'Aki' };
const SIGNED_OUT = { is_authenticated: false, user_id: null, email: null, display_name: null };

/** The conversation in short: texts as they read, cards by their kind. */
const said = () => s().chatMessages.map((m) => (m.type === 'text' ? m.text : `[${m.type}]`));
const replies = () => {
  const m = s().chatMessages[quickReplyIndex(s().chatMessages)];
  return m?.type === 'text' ? (m.quickReplies ?? []).map((q) => q.key) : [];
};

async function send(text: string) {
  s().setChatInput(text);
  await s().handleSendChat();
}

beforeEach(() => {
  store = freshPage({ onboarded: '1' });
});

afterEach(() => setNativeTransport(null));

describe('the opening', () => {
  it.each([
    // interval, agreed to the extra places, days since the last scan, home layout, scans
    [7, true, 6.9, 'macos', false],
    [7, true, 7.0, 'macos', true],
    [7, true, null, 'macos', true],
    [0, true, null, 'macos', false],
    [7, false, null, 'macos', false],
    // A Linux home has no folder permission to agree to: its scans always include the extra places.
    [7, false, null, 'xdg', true],
  ] as const)('interval %s, access %s, last scan %s days ago, %s home: scans %s', async (interval, access, days, layout, scans) => {
    const stored: Record<string, string> = { onboarded: '1', scanInterval: String(interval) };
    if (access) stored.folderAccessPrepared = '1';
    if (days !== null) stored.lastScanDate = String(Date.now() - days * DAY);
    store = freshPage(stored);
    const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: layout }), scan_caches: () => [chrome], get_disk_info: () => disk });
    await s().openConversation();
    expect(bridge.called('scan_caches')).toHaveLength(scans ? 1 : 0);
    if (!scans) {
      expect(said()).toEqual([en('chat.greetingNoName')]);
      expect(replies()).toEqual(['qr.clean', 'qr.chat']);
    }
  });

  it('shows the automatic scan with the disk and the list, preselects the safe caches and remembers the day', async () => {
    store = freshPage({ onboarded: '1', scanInterval: '1', folderAccessPrepared: '1' });
    const bridge = fakeBridge({ scan_caches: () => [chrome, pip, logs], get_disk_info: () => disk });
    await s().openConversation();
    const total = chrome.size_bytes + pip.size_bytes + logs.size_bytes;
    expect(said()).toEqual([en('chat.autoScanResult', { size: formatSize(total) }), '[disk-info]', '[scan-results]', en('chat.autoScanAsk')]);
    expect(replies()).toEqual(['qr.clean', 'qr.later', 'qr.detail']);
    expect(bridge.called('scan_caches')[0]?.args).toEqual({ lang: 'en', includeUserFiles: true });
    expect([...s().selectedPaths]).toEqual([chrome.path, pip.path]);
    expect(Number(localStorage.getItem('lastScanDate'))).toBeGreaterThan(Date.now() - 5000);
    expect(s().scanning).toBe(false);
  });

  it('says so when the automatic scan fails, and keeps the last scan day', async () => {
    store = freshPage({ onboarded: '1', scanInterval: '1', folderAccessPrepared: '1' });
    fakeBridge({ scan_caches: () => { throw 'du failed'; }, get_disk_info: () => disk });
    await s().openConversation();
    expect(said()).toEqual([en('chat.autoScanFailed')]);
    expect(replies()).toEqual(['qr.clean', 'qr.chat']);
    expect(localStorage.getItem('lastScanDate')).toBeNull();
  });
});

describe('chat scan', () => {
  it.each([
    ['results', () => [chrome, pip], ['my disk is full', en('chat.scanResult', { size: formatSize(chrome.size_bytes + pip.size_bytes) }), '[disk-info]', '[scan-results]', en('chat.scanAsk')]],
    ['nothing found', () => [], ['my disk is full', en('chat.scanEmpty')]],
    ['a failure', () => { throw 'boom'; }, ['my disk is full', en('chat.scanFailed')]],
  ] as const)('replaces the waiting bubble with %s', async (_, scan, expected) => {
    fakeBridge({ get_platform_info: () => ({ home_layout: 'macos' }), scan_caches: scan, get_disk_info: () => { throw 'df failed'; } });
    store.setState({ diskInfo: disk });
    await send('my disk is full');
    expect(said()).toEqual(expected);
    expect(s().chatInput).toBe('');
  });
});

describe('what takes the space, and why the computer is slow', () => {
  const entry = (name: string, size: number) => ({ name, path: `/home/u/${name}`, size_bytes: size, kind: 'folder' as const });
  const largest = [entry('Videos', 40e9), entry('.local', 12e9), entry('Downloads', 5e9), entry('.cache', 3e9), entry('Documents', 1e9), entry('Music', 1e6)];
  // The map lists its children largest first; the merged small entries are no place of their own.
  const mapOf = (children: typeof largest) => ({
    path: '/home/u',
    depth: 3,
    size_bytes: 61e9,
    tree: { name: 'u', path: '/home/u', kind: 'folder', size_bytes: 61e9, children: [{ name: '', path: '', kind: 'other', size_bytes: 90e9, count: 40 }, ...children] },
    largest_files: [],
    unreadable: 0,
  });
  const top = largest.slice(0, 5).map((e) => `・~/${e.name}: ${formatSize(e.size_bytes)}`).join('\n');
  const QUESTION = 'What takes the most space in my home folder?';

  it.each([
    ['both measured', () => mapOf(largest), () => [chrome, pip], [en('chat.spaceResult', { list: top }), en('chat.spaceCaches', { size: formatSize(chrome.size_bytes + pip.size_bytes), count: 2 })], ['qr.clean', 'qr.chat']],
    ['no caches to clean', () => mapOf(largest), () => [], [en('chat.spaceResult', { list: top }), en('chat.spaceNoCaches')], ['qr.chat']],
    ['an empty home', () => mapOf([]), () => [], [en('chat.spaceListEmpty'), en('chat.spaceNoCaches')], ['qr.chat']],
    ['a home that cannot be measured', () => { throw '許可されていないパスけん'; }, () => [chrome], [en('chat.spaceListFailed'), en('chat.spaceCaches', { size: formatSize(chrome.size_bytes), count: 1 })], ['qr.clean', 'qr.chat']],
    ['a failed cache scan', () => mapOf(largest), () => { throw 'du failed'; }, [en('chat.spaceResult', { list: top })], []],
    ['nothing measured', () => { throw 'no'; }, () => { throw 'du failed'; }, [en('chat.spaceFailed')], []],
  ] as const)('answers with the largest places of the home folder and opens its map: %s', async (_, map, scan, answer, offered) => {
    const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg', home: '/home/u' }), scan_space: map, scan_caches: scan, scan_system_space: () => [] });
    await send(QUESTION);
    expect(said()).toEqual([QUESTION, en('chat.spaceWait'), ...answer]);
    expect(replies()).toEqual(offered);
    // One measurement of the home serves the answer and the map, which the review tab shows.
    expect(bridge.called('scan_space').map((c) => c.args)).toEqual([{ lang: 'en' }]);
    expect(s()).toMatchObject({ tab: 'real', realSubView: 'space' });
    // Told, not cleaned: nothing is offered for moving, nothing kept as the page's scan.
    expect(bridge.called('delete_items')).toHaveLength(0);
    expect(s()).toMatchObject({ pendingDelete: false, isTyping: false, scanResults: [] });
  });

  it('answers from the map already measured, without measuring the home again', async () => {
    const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg', home: '/home/u' }), scan_space: () => mapOf(largest), scan_caches: () => [], scan_system_space: () => [] });
    await s().loadSpace();
    await send(QUESTION);
    expect(said()).toContain(en('chat.spaceResult', { list: top }));
    expect(bridge.called('scan_space')).toHaveLength(1);
  });

  it.each([
    ['a nearly full disk', { total_bytes: 100e9, used_bytes: 95e9, free_bytes: 5e9 }, 'chat.slowDiskLow', ['qr.clean', 'qr.chat']],
    ['enough free space', { total_bytes: 100e9, used_bytes: 60e9, free_bytes: 40e9 }, 'chat.slowDiskFine', ['qr.space', 'qr.chat']],
  ] as const)('answers a slow computer honestly, without a cleanup: %s', async (_, info, key, offered) => {
    const bridge = fakeBridge({ get_disk_info: () => info });
    await send('Why is my laptop slow?');
    const free = formatSize(info.free_bytes);
    expect(said()).toEqual(['Why is my laptop slow?', en('chat.slowAnswer'), en(key, { free, percent: Math.round((info.free_bytes / info.total_bytes) * 100) })]);
    expect(replies()).toEqual(offered);
    expect(bridge.called('scan_caches')).toHaveLength(0);
  });

  it('answers a slow computer without the disk line when its totals are not known', async () => {
    fakeBridge({ get_disk_info: () => { throw 'df failed'; } });
    await send('my computer is so sluggish');
    expect(said()).toEqual(['my computer is so sluggish', en('chat.slowAnswer')]);
  });

  it('offers what takes the space, not the same scan, when there is nothing to clean', async () => {
    fakeBridge({ get_platform_info: () => ({ home_layout: 'macos', home: '/home/u' }), scan_caches: () => [], get_disk_info: () => disk });
    await send('please clean up');
    expect(said()).toEqual(['please clean up', en('chat.scanEmpty')]);
    expect(replies()).toEqual(['qr.space', 'qr.searchOrphans', 'qr.chat']);
  });
});

describe('moving from the chat', () => {
  const danger: ScanResult = { ...chrome, path: '/home/u/.config/secret', safety: 'danger', description: 'Keys' };
  const confirmable: ScanResult = { ...chrome, path: '/home/u/.cache/thumbnails', safety: 'confirm', description: 'Thumbnails' };

  function withResults(results: ScanResult[]) {
    const bridge = fakeBridge({
      delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 1024)),
      get_disk_info: () => disk,
      get_chat_backend: () => ({ kind: 'local', model: 'm' }),
      ask_llm: () => 'sure!',
    });
    store.setState({ scanResults: results, chatMessages: [{ type: 'scan-results', results }] });
    return bridge;
  }

  it.each([
    ['qr.deleteAll', 'chat.deleteAllConfirm', [chrome.path, confirmable.path]],
    ['qr.safeOnly', 'chat.safeOnlyConfirm', [chrome.path]],
  ] as const)('%s asks first, then "Delete" moves exactly the offered items', async (key, confirmKey, paths) => {
    const bridge = withResults([chrome, confirmable, danger, logs]);
    await s().handleQuickReply(key);
    expect(s().pendingDelete).toBe(true);
    expect([...s().selectedPaths]).toEqual(paths);
    const size = formatSize([chrome, confirmable].filter((r) => (paths as readonly string[]).includes(r.path)).reduce((n, r) => n + r.size_bytes, 0));
    expect(said().slice(-1)).toEqual([en(confirmKey, { count: paths.length, size })]);
    expect(replies()).toEqual(['qr.delete', 'qr.cancel']);
    await s().handleQuickReply('qr.delete');
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths, lang: 'en' });
    expect(said().slice(-3)).toEqual([en('qr.delete'), '[delete-done]', en('chat.deleteResult', { size: formatSize(1024 * paths.length) })]);
    expect(s().chatMessages.at(-2)).toEqual({ type: 'delete-done', freed: 1024 * paths.length, count: paths.length });
    expect(replies()).toEqual(['qr.moreSearch', 'qr.searchOrphans', 'qr.thanks']);
    expect(s()).toMatchObject({ pendingDelete: false, moveRunning: false, scanResults: [] });
  });

  it('a typed yes confirms the card button\'s offer; a cancel word drops it; a ticked box drops it silently', async () => {
    const bridge = withResults([chrome, pip]);
    store.setState({ selectedPaths: new Set([pip.path]) });
    s().handleDeleteSelected();
    expect(said().slice(-1)).toEqual([en('chat.deleteConfirm', { count: 1, size: formatSize(pip.size_bytes) })]);
    await send('no thanks');
    expect(said().slice(-2)).toEqual(['no thanks', en('chat.cancelled')]);
    expect(s().pendingDelete).toBe(false);

    s().handleDeleteSelected();
    s().toggleItem(chrome.path);
    expect(s().pendingDelete).toBe(false);
    await s().handleQuickReply('qr.delete'); // nothing pending: the assistant hears it
    expect(bridge.called('delete_items')).toHaveLength(0);
    expect(bridge.called('ask_llm')).toHaveLength(1);

    s().handleDeleteSelected();
    await send('yes');
    expect(bridge.called('delete_items')[0]?.args.paths).toEqual([chrome.path, pip.path]);
  });

  it('"Let me pick" opens every group of the results', async () => {
    withResults([chrome, pip, logs]);
    await s().handleQuickReply('qr.selectManual');
    expect([...s().expandedGroups]).toEqual([chrome.category, pip.category, logs.category]);
    expect(said().slice(-2)).toEqual([en('qr.selectManual'), en('chat.selectManual')]);
  });

  it('clearing the chat forgets the results, the selections and the offer', async () => {
    withResults([chrome]);
    await s().handleQuickReply('qr.safeOnly');
    store.setState({ appSelectedPaths: new Set(['/a']), orphanSelectedApps: new Set(['Old']), expandedGroups: new Set(['x']) });
    s().handleClearChat();
    expect(said()).toEqual([en('chat.clearChat')]);
    expect(replies()).toEqual(['qr.clean', 'qr.searchOrphans', 'qr.searchUnused']);
    expect(s()).toMatchObject({ scanResults: [], totalCleanable: 0, pendingDelete: false });
    for (const set of [s().selectedPaths, s().appSelectedPaths, s().orphanSelectedApps, s().expandedGroups]) expect(set.size).toBe(0);
  });
});

describe('leftovers of an application', () => {
  const zoom: AppScanResult = {
    app_name: 'Zoom',
    bundle_id: 'us.zoom.xos',
    remnants: [
      { location: 'Caches', path: '/h/Library/Caches/us.zoom.xos', size_bytes: 4096, needs_sudo: false, description: 'Cache' },
      { location: 'Preferences', path: '/h/Library/Preferences/us.zoom.xos.plist', size_bytes: 100, needs_sudo: false, description: 'Settings' },
      { location: 'System', path: '/Library/LaunchDaemons/us.zoom.plist', size_bytes: 10, needs_sudo: true, description: 'Daemon' },
    ],
    total_size: 4206,
    sudo_commands: ['sudo rm /Library/LaunchDaemons/us.zoom.plist'],
  };

  it('finds them from a typed line and moves the picked ones after the dialog, naming the admin commands', async () => {
    const bridge = fakeBridge({
      scan_app_remnants: () => zoom,
      delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 4096)),
      get_disk_info: () => disk,
    });
    await send('uninstall Zoom');
    expect(bridge.called('scan_app_remnants')[0]?.args).toEqual({ query: 'Zoom', lang: 'en' });
    expect(said()).toEqual(['uninstall Zoom', en('chat.appScanWait', { name: 'Zoom' }), en('chat.appFound', { name: 'Zoom', size: formatSize(4206) }), '[app-remnants]']);
    for (const r of zoom.remnants) s().toggleAppRemnant(r.path);
    const moving = s().handleDeleteAppRemnants(zoom);
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe(en('audit.confirmMove', { count: 2 }));
    expect(s().confirmationItems).toEqual(zoom.remnants.slice(0, 2).map((r) => ({ path: r.path, size: r.size_bytes })));
    s().answerConfirmation(true);
    await moving;
    expect(bridge.called('delete_items')[0]?.args.paths).toEqual([zoom.remnants[0]!.path, zoom.remnants[1]!.path]);
    expect(said().slice(-1)).toEqual([en('chat.sudoNote', { size: formatSize(8192), commands: zoom.sudo_commands[0]! })]);
    expect(replies()).toEqual(['qr.searchOrphans', 'qr.thanks']);
    expect(s().appSelectedPaths.size).toBe(0);
  });

  it('moves nothing when the dialog is cancelled', async () => {
    const bridge = fakeBridge({ delete_items: () => [] });
    s().toggleAppRemnant(zoom.remnants[0]!.path);
    const moving = s().handleDeleteAppRemnants(zoom);
    await until(() => s().confirmation !== null);
    s().answerConfirmation(false);
    await moving;
    expect(bridge.called('delete_items')).toHaveLength(0);
  });
});

describe('orphan and usage searches', () => {
  const old = { app_name: 'Old', paths: ['/a', '/b'], total_size: 2048 };
  const app = { name: 'Zoom', path: '/A/Zoom.app', size_bytes: 1, last_used: null, days_unused: null, bundle_id: null, description: null, safety: 'safe' };
  it.each([
    ['find orphan data', 'scan_orphaned_data', () => [old], [en('chat.orphanWait'), en('chat.orphanFound', { count: 1, size: formatSize(2048) }), '[orphaned-apps]'], []],
    ['find orphan data', 'scan_orphaned_data', () => [], [en('chat.orphanWait'), en('chat.orphanEmpty')], ['qr.searchUnused', 'qr.clean', 'qr.thanks']],
    ['find orphan data', 'scan_orphaned_data', () => { throw 'x'; }, [en('chat.orphanWait'), en('chat.errorOrphanGeneral')], []],
    ['show unused apps', 'scan_app_usage', () => [app], [en('chat.usageWait'), en('chat.usageResult', { count: 1 }), '[app-usage]'], []],
    ['show unused apps', 'scan_app_usage', () => [], [en('chat.usageWait'), en('chat.usageEmpty')], ['qr.clean']],
    ['show unused apps', 'scan_app_usage', () => { throw 'x'; }, [en('chat.usageWait'), en('chat.usageFailed')], []],
  ] as const)('"%s" runs %s', async (text, command, answer, expected, offered) => {
    const bridge = fakeBridge({ [command]: answer });
    await send(text);
    expect(bridge.called(command)).toHaveLength(1);
    expect(said()).toEqual([text, ...expected]);
    expect(replies()).toEqual(offered);
    expect(s().isTyping).toBe(false);
    expect(s().realUsage).toBeNull(); // the chat's list is not the review tab's
  });
});

describe('the assistant', () => {
  function assistant(backend: 'service' | 'local', answer: (args: Record<string, unknown>) => unknown, signedIn = true) {
    store.setState({ authLoading: false, authState: signedIn ? SIGNED_IN : SIGNED_OUT });
    return fakeBridge({ get_chat_backend: () => ({ kind: backend, model: 'm' }), ask_llm: answer, get_google_auth_url: () => 'http://x', open_url: () => null });
  }

  it('sends the conversation with the state summary on the question, the tone and the language', async () => {
    store = freshPage({ onboarded: '1', userName: 'Aki', nokiraTone: 'angry' });
    const bridge = assistant('service', () => 'Hello **Aki**');
    store.setState({ chatMessages: [{ type: 'text', from: 'nokira', text: 'hi' }], diskInfo: disk, userName: 'Aki' });
    await send('  how are you?  ');
    const args = bridge.called('ask_llm')[0]?.args as { history: ChatTurn[]; tone: string; lang: string };
    expect(args.tone).toBe('angry');
    expect(args.lang).toBe('en');
    expect(args.history[0]).toEqual({ role: 'model', text: 'hi' });
    expect(args.history[1]?.text).toMatch(/^how are you\?\n\n---\nThis is the current state of this Mac.\nUser name: Aki\nDisk: /);
    expect(said()).toEqual(['hi', 'how are you?', 'Hello **Aki**']);
  });

  it('writes the summary of the computer in the language of the question, not of the page', async () => {
    store = freshPage({ onboarded: '1', appLanguage: 'ja' });
    const bridge = assistant('local', () => 'ok');
    store.setState({ diskInfo: disk });
    await send('How are you today?');
    await send('元気？');
    const [english, japanese] = bridge.called('ask_llm').map((c) => (c.args as { history: ChatTurn[] }).history.at(-1)?.text ?? '');
    expect(english).toMatch(/^How are you today\?\n\n---\nThis is the current state of this Mac.\nDisk: /);
    expect(english).not.toMatch(/[\u3040-\u30ff]/);
    expect(japanese).toMatch(/^元気？\n\n---\n以下はこのMacの現在の状態です。\n/);
  });

  it.each([
    ['AUTH_EXPIRED', 'chat.errorAuth', ['qr.signIn']],
    ['RATE_LIMITED', 'chat.errorRate', []],
    ['API request failed: connect refused', 'chat.errorNetwork', []],
    ['API_ERROR_500', 'chat.errorGeneral', []],
  ] as const)('a failure "%s" reads %s, never the raw error', async (error, key, offered) => {
    assistant('service', () => { throw error; });
    await send('hello');
    expect(said()).toEqual(['hello', en(key)]);
    expect(replies()).toEqual(offered);
  });

  it.each([
    ['service', false, 0],
    ['service', true, 1],
    ['local', false, 1],
  ] as const)('backend %s, signed in %s: asks the model %s times', async (backend, signedIn, asked) => {
    const bridge = assistant(backend, () => 'ok', signedIn);
    await send('hello');
    expect(bridge.called('ask_llm')).toHaveLength(asked);
    expect(said()).toEqual(['hello', asked ? 'ok' : en('chat.signInPrompt')]);
    if (!asked) {
      await s().handleQuickReply('qr.signIn');
      expect(bridge.called('get_google_auth_url')).toHaveLength(1);
    }
  });

  it('keeps the field usable during a slow answer but takes no new turn until it arrives', async () => {
    let answer: (reply: string) => void = () => {};
    const bridge = assistant('local', () => new Promise((done) => { answer = done; }));
    const first = send('first');
    await until(() => bridge.called('ask_llm').length === 1);
    expect(s().isTyping).toBe(true);
    s().setChatInput('second');
    await s().handleSendChat();
    expect(s().chatInput).toBe('second');
    await s().handleQuickReply('qr.clean');
    expect(bridge.called('ask_llm')).toHaveLength(1);
    answer('done');
    await first;
    expect(said()).toEqual(['first', 'done']);
    void s().handleSendChat();
    await until(() => bridge.called('ask_llm').length === 2);
  });
});

describe('greeting', () => {
  const greeting = () => s().chatMessages.map((m) => (m.type === 'text' ? m.text : m.type));

  it('greets once, by the stored name, after onboarding only; a change of language keeps the conversation', () => {
    store = freshPage();
    s().greet();
    expect(greeting()).toEqual([]);
    store = freshPage({ onboarded: '1', userName: 'Aki' });
    s().greet();
    expect(greeting()).toEqual([en('chat.greetingWithName', { name: 'Aki' })]);
    s().appendChat(userSays('hello'));
    s().setLanguage('ja');
    s().greet();
    expect(greeting()).toEqual([en('chat.greetingWithName', { name: 'Aki' }), 'hello']);
    // The greeting is the page's own line: it is shown in the new language.
    const first = s().chatMessages[0];
    expect(first?.type === 'text' && first.says && showText(first.says, 'ja', s().t)).toBe(translate('ja', 'chat.greetingWithName', { name: 'Aki' }));
    s().clearConversation();
    s().greet();
    expect(greeting()).toEqual([translate('ja', 'chat.greetingWithName', { name: 'Aki' })]);
  });

  it('greets without a name, and never in demo mode', () => {
    store = freshPage({ onboarded: '1' });
    s().greet();
    expect(s().chatMessages[0]).toMatchObject({ from: 'nokira', text: en('chat.greetingNoName') });
    store = freshPage({ onboarded: '1', demoMode: 'true' });
    s().greet();
    expect(s().chatMessages).toEqual([]);
  });
});

describe('helpers', () => {
  it('shows quick replies on the newest mascot bubble that has some', () => {
    const ask = (key: string): ChatMessage => ({ type: 'text', from: 'nokira', text: key, quickReplies: [{ key }] });
    expect(quickReplyIndex([])).toBe(-1);
    expect(quickReplyIndex([ask('a'), ask('b')])).toBe(1);
    expect(quickReplyIndex([ask('a'), { type: 'text', from: 'nokira', text: 'plain' }, { type: 'text', from: 'user', text: 'u' }])).toBe(0);
  });

  it.each([
    [7, 6.9, false],
    [7, 7, true],
    [1, 30, true],
  ])('interval %s days, last scan %s days ago: due %s', (interval, days, due) => {
    const now = 1_800_000_000_000;
    expect(scanDue(interval, String(now - days * DAY), now)).toBe(due);
  });

  it('counts a missing or unreadable last scan as due', () => {
    expect(scanDue(30, null, Date.now())).toBe(true);
    expect(scanDue(30, 'yesterday', Date.now())).toBe(true);
  });
});
