// A Linux home, end to end: the quick cleanup finds the caches a freedesktop.org desktop keeps, in
// English and in Japanese, moves the regenerable ones to the Trash and keeps its log where Linux
// programs keep their state, without creating anything Mac-shaped.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { catalogues, translate, type Lang, type MessageKey, type Params } from '../ui/src/i18n';
import { formatSize } from '../ui/src/lib/format';
import { artifactsDir, duBytes, openBrowser, openWithStorage, startServer, type Browser, type Server } from './support';

// Safe caches the quick cleanup takes, one per kind of row; the Chromium cache is left out on
// purpose, since the browser driving this test is Chromium and would rightly mark it as in use.
const SAFE = [
  { moved: '.cache/mozilla', filled: '.cache/mozilla/firefox/abcd.default/cache2' },
  { moved: '.cache/thumbnails', filled: '.cache/thumbnails/large' },
  { moved: '.cache/pip', filled: '.cache/pip/wheels' },
  { moved: '.var/app/org.gimp.GIMP/cache', filled: '.var/app/org.gimp.GIMP/cache' },
  { moved: '.config/Slack/Cache', filled: '.config/Slack/Cache' },
];
// Offered only for review: an unnamed cache and a package store.
const REVIEW_ONLY = ['.cache/some-tool', '.cargo/registry'];

function fill(dir: string, bytes: number) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'blob'), Buffer.alloc(bytes, 0x61));
}

describe('a Linux home in browser mode', () => {
  let home: string;
  let server: Server;
  let browser: Browser;
  let page: Page;

  const caches = (round: number) =>
    SAFE.map((c, i) => ({ path: join(home, c.moved), filled: join(home, c.filled), bytes: (i + 1) * 64_000 + round * 4096 }));

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pocavel-e2e-xdg-'));
    for (const p of REVIEW_ONLY) fill(join(home, p), 80_000);
    mkdirSync(join(home, '.local/share'), { recursive: true });
    server = await startServer(home, { POCAVEL_HOME_LAYOUT: 'xdg' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    await openWithStorage(page, server.url, { onboarded: '1', userName: 'Aki' });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it.each([
    ['en', 0],
    ['ja', 1],
  ] as const)('quick cleanup in %s moves the safe caches to the Trash', async (lang: Lang, round) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    const made = caches(round);
    for (const c of made) fill(c.filled, c.bytes);
    const freed = made.reduce((sum, c) => sum + duBytes(c.path), 0);

    await page.evaluate((l) => localStorage.setItem('appLanguage', l), lang);
    await page.reload();
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(t('header.title', { name: 'Aki' }));
    await page.locator('#tab-tonikaku').click();
    // What it keeps names nothing a Linux home lacks.
    const keeps = (await page.locator('.target-lines').textContent()) ?? '';
    expect(keeps).toContain(t('tonikaku.keepTargetList'));
    expect(keeps).not.toMatch(/simulator|シミュレーター/i);
    await page.getByTestId('quick-switch').click();

    const dialog = page.getByRole('dialog', { name: t('audit.reviewTitle') });
    await dialog.waitFor();
    const text = (await dialog.textContent()) ?? '';
    expect(text).toContain(t('audit.confirmMove', { count: SAFE.length }));
    expect(text).toContain('org.gimp.GIMP');
    expect(text).toContain('Slack');
    await page.screenshot({ path: join(artifactsDir, `xdg-quick-confirm-${lang}.png`) });
    await dialog.getByRole('button', { name: t('audit.confirmButton') }).click();

    await page.getByRole('heading', { name: t('cleaning.complete') }).waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('cleaning-freed').textContent()).toBe(t('cleaning.freed', { size: formatSize(freed) }));
    await page.screenshot({ path: join(artifactsDir, `xdg-quick-done-${lang}.png`) });
    await page.keyboard.press('Enter');

    for (const c of made) expect(existsSync(c.path), c.path).toBe(false);
    for (const p of REVIEW_ONLY) expect(existsSync(join(home, p, 'blob')), p).toBe(true);
    const trashed = readdirSync(join(home, '.local/share/Trash/files'));
    expect(trashed.length).toBe(SAFE.length * (round + 1));
  });

  it.each([
    ['en', 'Other caches', 'Developer Tools'],
    ['ja', 'その他のキャッシュ', 'プログラム関連'],
  ] as const)('the review scan in %s lists the groups of a Linux home, asking for no access', async (lang: Lang, other, developer) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    for (const c of caches(2)) fill(c.filled, c.bytes);
    await page.evaluate((l) => localStorage.setItem('appLanguage', l), lang);
    await page.reload();
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    await page.locator('#tab-real').click();
    expect(await page.getByRole('button', { name: t('permissionPrimer.title') }).count()).toBe(0);
    await page.getByRole('button', { name: t('real.scanButton') }).or(page.getByRole('button', { name: t('real.rescan') })).first().click();
    const headers = page.locator('.scan-group-toggle');
    await headers.first().waitFor({ timeout: 30_000 });
    const names = await headers.evaluateAll((els) => els.map((el) => el.getAttribute('aria-label') ?? ''));
    expect(names.some((n) => n.includes(other)), names.join(' | ')).toBe(true);
    expect(names.some((n) => n.includes(developer)), names.join(' | ')).toBe(true);
    for (const header of await headers.all()) if ((await header.getAttribute('aria-expanded')) === 'false') await header.click();
    // The unnamed cache is offered for review, never preselected.
    const unnamed = page.getByRole('checkbox', { name: /some-tool: / });
    expect(await unnamed.isChecked()).toBe(false);
    await page.screenshot({ path: join(artifactsDir, `xdg-review-${lang}.png`), fullPage: true });
  });

  it('keeps its log below the state folder and creates nothing Mac-shaped', () => {
    const log = JSON.parse(readFileSync(join(home, '.local/state/pocavel/deletion_log.json'), 'utf8')) as {
      path: string;
      success: boolean;
    }[];
    expect(log.length).toBe(SAFE.length * 2);
    expect(log.every((e) => e.success)).toBe(true);
    expect(existsSync(join(home, 'Library'))).toBe(false);
  });
});

describe('the applications of a Linux home in browser mode', () => {
  let home: string;
  let root: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const t = (key: MessageKey, params?: Params) => translate('en', key, params, catalogues, 'xdg');

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), 'pocavel-e2e-xdg-apps-'));
    root = mkdtempSync(join(tmpdir(), 'pocavel-e2e-xdg-root-'));
    // A system with one Debian package that has a desktop entry.
    const file = (path: string, text: string, mode = 0o644) => {
      mkdirSync(join(path, '..'), { recursive: true });
      writeFileSync(path, text, { mode });
    };
    file(join(root, 'usr/share/applications/chromium.desktop'), '[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium %U\n');
    file(join(root, 'usr/lib/chromium/chromium'), 'x'.repeat(200_000));
    file(join(root, 'usr/bin/chromium'), '#!/bin/sh\n', 0o755);
    file(join(root, 'var/lib/dpkg/status'), 'Package: chromium\nStatus: install ok installed\nPriority: optional\nVersion: 1\n\n');
    file(
      join(root, 'var/lib/dpkg/info/chromium.list'),
      '/usr/bin/chromium\n/usr/lib/chromium\n/usr/lib/chromium/chromium\n/usr/share/applications/chromium.desktop\n',
    );
    // The user's copy of its entry, to start it another way, and what the browser keeps.
    file(join(home, '.local/share/applications/chromium.desktop'), '[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium --incognito %U\n');
    file(join(home, '.config/chromium/Default/Preferences'), '{}'.repeat(2_000));
    file(join(home, '.cache/chromium/Default/Cache/blob'), 'c'.repeat(50_000));
    // An AppImage of the user's own.
    file(join(home, 'Applications/Tool.AppImage'), 'y'.repeat(100_000));
    // Last started long ago (an application used within 90 days counts as important and stays).
    const longAgo = new Date(Date.now() - 200 * 86_400_000);
    for (const program of [join(home, 'Applications/Tool.AppImage'), join(root, 'usr/bin/chromium')]) utimesSync(program, longAgo, longAgo);
    mkdirSync(join(home, '.local/share'), { recursive: true });
    server = await startServer(home, { POCAVEL_HOME_LAYOUT: 'xdg', POCAVEL_SYSTEM_ROOT: root, XDG_DATA_DIRS: '/usr/share' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    await openWithStorage(page, server.url, { onboarded: '1', appLanguage: 'en' });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    for (const dir of [home, root]) if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('shows the package with its removal command and moves the AppImage to the Trash', async () => {
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    await page.locator('#tab-real').click();
    await page.getByRole('button', { name: t('real.apps') }).click();
    const packaged = page.locator('.app-row', { hasText: 'Chromium' });
    await packaged.waitFor({ timeout: 30_000 });
    expect(await packaged.locator('code').textContent()).toBe('apt remove -- chromium');
    expect(await packaged.getByRole('button', { name: `${t('usage.copyCommand')}: Chromium` }).count()).toBe(1);
    expect(await packaged.getByRole('button', { name: `${t('usage.trashApp')}: Chromium` }).count()).toBe(0);
    await page.screenshot({ path: join(artifactsDir, 'xdg-apps-en.png'), fullPage: true });

    await page.getByRole('button', { name: `${t('usage.trashApp')}: Tool` }).click();
    await page.getByRole('dialog').getByRole('button', { name: t('audit.confirmButton') }).click();
    await page.locator('.app-row', { hasText: 'Tool' }).waitFor({ state: 'detached', timeout: 30_000 });
    expect(existsSync(join(home, 'Applications/Tool.AppImage'))).toBe(false);
    expect(readdirSync(join(home, '.local/share/Trash/files'))).toEqual(['Tool.AppImage']);
  });

  it("offers only an installed browser's cache among its leftovers; its profile and the user's entry are listed", async () => {
    await page.getByRole('button', { name: `${t('usage.searchRemnants')}: Chromium` }).click();
    const card = page.locator('.app-row', { hasText: 'Chromium' }).locator('.remnants-card');
    await card.waitFor({ timeout: 30_000 });
    expect(await card.locator('.bundle-id').textContent()).toBe(`${t('app.bundleId')}: chromium`);
    expect(t('app.bundleId')).toBe('Desktop entry ID');
    const rows = await card.locator('.remnant-row').evaluateAll((els) =>
      els.map((el) => [el.querySelector('.remnant-desc')?.textContent ?? '', el.querySelector('.sudo-badge')?.textContent ?? 'checkbox']),
    );
    expect(rows).toEqual([
      ['chromium.desktop', t('app.sudoBadge')],
      ['.config/chromium', t('app.listedBadge')],
      ['.cache/chromium', 'checkbox'],
      ['.local/share/applications/chromium.desktop', t('app.listedBadge')],
    ]);
    expect(await card.getByRole('heading', { name: 'Preferences (app still installed)' }).count()).toBe(1);
    await page.screenshot({ path: join(artifactsDir, 'xdg-leftovers-en.png'), fullPage: true });

    await card.getByRole('checkbox', { name: '.cache/chromium' }).check();
    await card.getByRole('button', { name: t('scan.deleteSelected', { count: 1 }) }).click();
    await page.getByRole('dialog').getByRole('button', { name: t('audit.confirmButton') }).click();
    await expect.poll(() => existsSync(join(home, '.cache/chromium')), { timeout: 30_000 }).toBe(false);
    expect(existsSync(join(home, '.config/chromium/Default/Preferences'))).toBe(true);
    expect(existsSync(join(home, '.local/share/applications/chromium.desktop'))).toBe(true);
  });
});
