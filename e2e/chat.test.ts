// What a person does on the chat tab, end to end, against browser mode on a macOS-layout home: a free question
// that needs the sign-in, the loopback sign-in against a fake cloud service, the same question answered, a cleanup
// and a leftovers search with their moves, and signing out; then, with a model server on this machine, a first
// visit that asks for no sign-in, the same question answered without one, a question about what takes the space
// answered with the home folder's largest folders, and the hints when that server is down or answers 404. The
// moves are checked on disk.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../ui/src/i18n';
import { formatSize } from '../ui/src/lib/format';
import { ACCOUNT, startFakeCloud, startSecretService, type FakeCloud, type SecretService } from './fakeCloud';
import { artifactsDir, duBytes, makeHome, openBrowser, recordPageErrors, openWithStorage, repoRoot, startServer, type Browser, type Server } from './support';

const QUESTION = 'How are you doing today?';
const CLOUD_REPLY = "I'm doing great, thanks for asking!";
const LOCAL_REPLY = 'The model on this machine says hi!';
const CALLBACK = 'http://127.0.0.1:38023/auth/callback';

function put(path: string, bytes: number) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, Buffer.alloc(bytes, 0x63));
}

/** What an application called Doodler left in the home folder. */
function addDoodler(home: string) {
  const lib = join(home, 'Library');
  const places = {
    support: join(lib, 'Application Support/Doodler'),
    caches: join(lib, 'Caches/Doodler'),
    prefs: join(lib, 'Preferences/Doodler.plist'),
  };
  put(join(places.support, 'canvas.db'), 40_000);
  put(join(places.caches, 'thumbs'), 20_000);
  put(places.prefs, 2_000);
  return places;
}

async function openChat(page: Page, url: string, lang: string) {
  await openWithStorage(page, url, { onboarded: '1', appLanguage: lang });
  await page.locator('.tab').first().click();
  await page.locator('.chat-input').waitFor();
}

async function say(page: Page, text: string) {
  const field = page.locator('.chat-input');
  await field.fill(text);
  await field.press('Enter');
}

/** The newest mascot bubble reads `text` (her bubbles are the ones with her name). */
async function heard(page: Page, text: string | RegExp, timeout = 30_000) {
  await page.locator('.chat-row.nokira .mascot-text').filter({ hasText: text }).last().waitFor({ timeout });
}

/** A screenshot once the smooth scroll to the newest message has ended, with the pinned input row in place. */
async function snapshot(page: Page, name: string) {
  await page.waitForFunction(() => {
    const end = document.querySelector('.chat-tab')?.lastElementChild?.getBoundingClientRect();
    return !!end && Math.abs(end.bottom - window.innerHeight) < 2;
  });
  await page.screenshot({ path: join(artifactsDir, name), fullPage: true });
}

async function dismissOverlay(page: Page) {
  await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ timeout: 30_000 });
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ state: 'detached' });
}

describe('chat tab signed in to the service', () => {
  let fixture: ReturnType<typeof makeHome>;
  let doodler: ReturnType<typeof addDoodler>;
  let root: string;
  let openLog: string;
  let cloud: FakeCloud;
  let secrets: SecretService;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    doodler = addDoodler(fixture.home);
    root = mkdtempSync(join(tmpdir(), 'pocavel-e2e-root-'));
    openLog = join(root, 'xdg-open.log');
    cloud = await startFakeCloud({ reply: CLOUD_REPLY, localReply: LOCAL_REPLY });
    secrets = await startSecretService();
    server = await startServer(fixture.home, {
      POCAVEL_HOME_LAYOUT: 'macos',
      POCAVEL_SYSTEM_ROOT: root,
      POCAVEL_SERVICE_URL: cloud.origin,
      POCAVEL_API_KEY: 'e2e-public-key',
      DBUS_SESSION_BUS_ADDRESS: secrets.address,
      PATH: `${join(repoRoot, 'tests/fakes/bin')}:${process.env.PATH ?? ''}`,
      FAKE_XDG_OPEN_LOG: openLog,
    });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    await openChat(page, server.url, 'en');
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await secrets?.stop();
    await cloud?.stop();
    fixture?.remove();
    rmSync(root, { recursive: true, force: true });
  });

  it('asks for the sign-in, signs in through the browser and the loopback callback, then answers', async () => {
    await heard(page, 'Welcome back! Anything bugging ya today?');
    await say(page, QUESTION);
    await heard(page, /^To chat about anything, sign in with Google first!/);
    expect(cloud.to('/functions/v1/chat-proxy')).toHaveLength(0);

    await page.getByRole('group', { name: 'Quick replies' }).getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => (existsSync(openLog) ? readFileSync(openLog, 'utf8') : ''), { timeout: 15_000 }).toMatch(
      new RegExp(`^${cloud.origin}/auth/v1/authorize\\?provider=google&redirect_to=`),
    );
    // The browser's part: the service sends it back to the loopback listener with a code.
    const callback = await fetch(`${CALLBACK}?code=e2e-code`);
    expect(callback.status).toBe(200);
    expect(JSON.parse(cloud.to('/auth/v1/token')[0]?.body ?? '{}')).toMatchObject({ auth_code: 'e2e-code' });
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.getByText(ACCOUNT.email).waitFor({ timeout: 15_000 });
    await page.getByRole('tab', { name: 'Chat' }).click();

    await say(page, QUESTION);
    await page.getByRole('status').filter({ hasText: 'Thinking...' }).or(page.getByText(CLOUD_REPLY)).first().waitFor();
    await heard(page, CLOUD_REPLY);
    const [call] = cloud.to('/functions/v1/chat-proxy');
    expect(call?.authorization).toBe('Bearer fake-access-token');
    const messages = (JSON.parse(call?.body ?? '{}') as { messages: { role: string; content: string }[] }).messages;
    expect(messages[0]?.role).toBe('system');
    expect(messages.at(-1)?.role).toBe('user');
    expect(messages.at(-1)?.content).toMatch(new RegExp(`^${QUESTION.replace('?', '\\?')}\\n\\n---\\nThis is the current state of this Mac\\.\\n`));
    expect(messages.map((m) => m.content)).toContain('Welcome back! Anything bugging ya today?');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('chat-input');
  });

  it('cleans up from the chat: scans, offers the safe caches and moves them on "Delete"', async () => {
    const safe = [fixture.places.chrome, fixture.places.npm, fixture.places.pip];
    const size = formatSize(safe.reduce((sum, path) => sum + duBytes(path), 0));
    await say(page, 'please clean up my computer');
    await heard(page, 'What do you wanna do?');
    expect(await page.locator('.disk-card').count()).toBe(1);
    expect(await page.locator('.scan-card .scan-group').count()).toBeGreaterThanOrEqual(2);
    await snapshot(page, 'chat-scan-en.png');

    await page.getByRole('button', { name: 'Safe ones only' }).click();
    await heard(page, `Move 3 regenerable cache items · ${size} to Trash? Close related apps. Their next load may take longer.`);
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await dismissOverlay(page);
    await heard(page, `Moved ${size} to Trash. Disk space may not have increased yet.`);
    expect(await page.locator('.done-card').last().textContent()).toBe(`✓Moved 3 items · ${size} to Trash`);
    for (const path of safe) expect(existsSync(path)).toBe(false);
    expect(existsSync(fixture.places.logs)).toBe(true);
  });

  it('finds the leftovers of an application by name and moves the picked ones', async () => {
    // Folders are measured as du does, a single file by its length.
    const size = formatSize(duBytes(doodler.support) + duBytes(doodler.caches) + statSync(doodler.prefs).size);
    await say(page, 'uninstall Doodler');
    await heard(page, `Found Doodler leftovers! ${size} total. Pick what you wanna delete!`);
    const card = page.locator('.remnants-card').last();
    expect(await card.getByRole('heading', { level: 3 }).textContent()).toBe(`Doodler · ${size}`);
    await snapshot(page, 'chat-leftovers-en.png');
    for (const box of await card.getByRole('checkbox').all()) await box.check();
    await card.getByRole('button', { name: 'Move 3 selected to Trash' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review before moving' });
    expect(await dialog.getByTestId('confirm-items').textContent()).toContain('Doodler.plist');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await dismissOverlay(page);
    await heard(page, /^Moved .* to Trash\. Disk space may not have increased yet\.$/);
    for (const path of Object.values(doodler)) expect(existsSync(path)).toBe(false);
  });

  it('signs out from the settings tab, which offers the Google sign-in again', async () => {
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Sign in with Google' }).waitFor();
    expect(cloud.to('/auth/v1/logout')).toHaveLength(1);
    expect(pageErrors).toEqual([]);
  });

  it.each([
    ['ja', '掃除して', 'どうする？'],
    ['en', 'scan please', 'What do you wanna do?'],
    ['ko', '청소해 줘', '어떻게 할래?'],
    ['zh-TW', '幫我清理', '你想怎麼做？'],
  ])('shows the conversation in %s (screenshot)', async (lang, words, ask) => {
    await openChat(page, server.url, lang);
    await say(page, words);
    await heard(page, ask);
    await snapshot(page, `chat-${lang}.png`);
  });
});

// The settings of a home whose chat goes to a model server on this machine at `chatUrl`, with no
// session bus, so nothing can be signed in.
function localModelSettings(cloud: FakeCloud, chatUrl: string): NodeJS.ProcessEnv {
  return {
    POCAVEL_HOME_LAYOUT: 'macos',
    POCAVEL_SERVICE_URL: cloud.origin,
    POCAVEL_CHAT_URL: chatUrl,
    POCAVEL_CHAT_MODEL: 'small-local-model',
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
  };
}

describe('chat tab with a model server on this machine', () => {
  let fixture: ReturnType<typeof makeHome>;
  let videos: string;
  let cloud: FakeCloud;
  let server: Server;
  let browser: Browser;

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    // The largest folder of the home, well above the caches.
    videos = join(fixture.home, 'Videos');
    put(join(videos, 'trip.mp4'), 3_000_000);
    cloud = await startFakeCloud({ reply: CLOUD_REPLY, localReply: LOCAL_REPLY });
    server = await startServer(fixture.home, localModelSettings(cloud, `${cloud.origin}/v1/chat/completions`));
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await cloud?.stop();
    fixture?.remove();
  });

  it('asks for no Google sign-in on the first screens', async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.getByText(translate('en', 'settings.localModel', { model: 'small-local-model' })).waitFor();
    expect(await page.getByRole('button', { name: 'Sign in with Google' }).count()).toBe(0);
    expect(await page.getByText(/sign in/i).count()).toBe(0);
    await page.getByRole('button', { name: translate('en', 'audit.startScanNoAccount') }).click();
    await page.getByRole('tablist').waitFor();
    await page.locator('.tab').first().click();
    await heard(page, 'Welcome back! Anything bugging ya today?');
    expect(await page.getByText(/sign in/i).count()).toBe(0);
    await page.close();
  });

  it('answers a free question without signing in', async () => {
    const page = await browser.context.newPage();
    await openChat(page, server.url, 'en');
    await say(page, QUESTION);
    await heard(page, LOCAL_REPLY);
    const [call] = cloud.to('/v1/chat/completions');
    expect(JSON.parse(call?.body ?? '{}')).toMatchObject({ model: 'small-local-model' });
    expect(cloud.to('/functions/v1/chat-proxy')).toHaveLength(0);
    expect(await page.getByText(/sign in/i).count()).toBe(0);
    await page.close();
  });

  it('answers what takes the most space with the largest folders of the home and opens their map, moving nothing (screenshot)', async () => {
    const page = await browser.context.newPage();
    await openChat(page, server.url, 'en');
    const asked = cloud.seen.length;
    await say(page, 'What takes the most space in my home folder?');
    // The question opens the map of the home folder in the review tab; the answer waits in the chat.
    await page.locator('svg.space-map').waitFor({ timeout: 60_000 });
    expect(await page.locator('#tab-real').getAttribute('aria-selected')).toBe('true');
    await page.locator('#tab-ohanashi').click();
    await heard(page, /^Here's what takes the most space in your home folder:/, 60_000);
    const bubble = page.locator('.chat-row.nokira .mascot-text').filter({ hasText: /^Here's what takes/ }).last();
    const lines = await bubble.locator('.bullet-line').allTextContents();
    expect(lines[0]).toBe(`・~/Videos: ${formatSize(duBytes(videos))}`);
    expect(lines).toContain(`・~/Library: ${formatSize(duBytes(join(fixture.home, 'Library')))}`);
    await heard(page, /^Of that, caches and logs I can clean: about /);
    expect(await page.getByText(/^All done!/).count()).toBe(0);
    expect(await page.locator('.scan-card').count()).toBe(0);
    // Answered by the page itself: nothing went to the model.
    expect(cloud.seen.length).toBe(asked);
    expect(existsSync(fixture.places.chrome)).toBe(true);
    await snapshot(page, 'chat-space-en.png');
    await page.close();
  });
});

describe.each([
  ['is down (connection refused)', () => 'http://127.0.0.1:9/v1', 'chat.errorLocalUnreachable'],
  ['answers 404', (cloud: FakeCloud) => `${cloud.origin}/v2/generate`, 'chat.errorLocalNotFound'],
] as const)('a model server on this machine that %s', (_, chatUrl, hint) => {
  let fixture: ReturnType<typeof makeHome>;
  let cloud: FakeCloud;
  let server: Server;
  let browser: Browser;

  beforeAll(async () => {
    fixture = makeHome();
    cloud = await startFakeCloud({ reply: CLOUD_REPLY, localReply: LOCAL_REPLY });
    server = await startServer(fixture.home, localModelSettings(cloud, chatUrl(cloud)));
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await cloud?.stop();
    fixture?.remove();
  });

  it('gets a hint that names what to check, never the raw error', async () => {
    const page = await browser.context.newPage();
    await openChat(page, server.url, 'en');
    await say(page, QUESTION);
    await heard(page, translate('en', hint));
    expect(translate('en', hint)).toMatch(/chat URL/);
    expect(await page.getByText(/API_ERROR|API request failed|refused/).count()).toBe(0);
    expect(await page.getByText(/sign in/i).count()).toBe(0);
  });
});
