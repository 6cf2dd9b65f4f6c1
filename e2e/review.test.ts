// What a person does on the review tab, end to end, on a macOS-layout home and a fake system root: the full
// scan, a drill-down, a hand-picked move; then the orphaned data and the applications views with one move each;
// the results are checked in the Trash and the deletion log on disk.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatSize } from '../ui/src/lib/format';
import { artifactsDir, duBytes, makeHome, openBrowser, recordPageErrors, repoRoot, startServer, type Browser, type Server } from './support';

const LANGS = ['ja', 'en', 'ko', 'zh-TW'] as const;

function put(path: string, bytes: number) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, Buffer.alloc(bytes, 0x62));
}

/** Two applications in the fake system root (one unused for 200 days) and data of three removed ones. */
function addApplications(home: string) {
  const root = mkdtempSync(join(tmpdir(), 'pocavel-e2e-root-'));
  const spotlight = join(root, 'spotlight');
  const apps = { old: join(root, 'Applications/Sketchpad.app'), keep: join(root, 'Applications/Notebook.app') };
  put(join(apps.old, 'Contents/MacOS/Sketchpad'), 120_000);
  put(join(apps.keep, 'Contents/MacOS/Notebook'), 60_000);
  mkdirSync(spotlight);
  const longAgo = new Date(Date.now() - 200 * 86_400_000).toISOString().slice(0, 19).replace('T', ' ');
  writeFileSync(join(spotlight, 'Sketchpad.app'), `kMDItemLastUsedDate = ${longAgo} +0000\n`);
  const support = join(home, 'Library/Application Support');
  const orphans = {
    editor: join(support, 'GoneEditor'),
    game: join(support, 'RetiredGame'),
    player: join(support, 'OldPlayer'),
  };
  put(join(orphans.editor, 'state.db'), 80_000);
  put(join(home, 'Library/Preferences/GoneEditor.plist'), 4_000);
  put(join(orphans.game, 'saves/slot1'), 40_000);
  put(join(orphans.player, 'library.db'), 20_000);
  return { root, spotlight, apps, orphans, remove: () => rmSync(root, { recursive: true, force: true }) };
}

interface LogEntry {
  path: string;
  success: boolean;
  size_bytes: number;
}

describe('review tab against browser mode', () => {
  let fixture: ReturnType<typeof makeHome>;
  let system: ReturnType<typeof addApplications>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];
  const trashInfo = () => join(fixture.home, '.local/share/Trash/info');
  const readLog = () =>
    JSON.parse(readFileSync(join(fixture.home, 'Library/Application Support/Pocavel/deletion_log.json'), 'utf8')) as LogEntry[];
  /** The original path each note in the Trash records, by the name of the moved item. */
  const trashedFrom = () =>
    Object.fromEntries(
      readdirSync(trashInfo()).map((note) => [
        note.replace(/\.trashinfo$/, ''),
        decodeURIComponent(/^Path=(.*)$/m.exec(readFileSync(join(trashInfo(), note), 'utf8'))?.[1] ?? ''),
      ]),
    );

  async function confirmMove(expected: string[]) {
    const dialog = page.getByRole('dialog', { name: 'Review before moving' });
    await dialog.waitFor();
    const text = (await dialog.textContent()) ?? '';
    for (const line of expected) expect(text).toContain(line);
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
  }

  async function dismissOverlay() {
    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ timeout: 30_000 });
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ state: 'detached' });
  }

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    system = addApplications(fixture.home);
    server = await startServer(fixture.home, {
      POCAVEL_HOME_LAYOUT: 'macos',
      POCAVEL_SYSTEM_ROOT: system.root,
      PATH: `${join(repoRoot, 'tests/fakes/bin')}:${process.env.PATH ?? ''}`,
      FAKE_MDLS_DIR: system.spotlight,
    });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    // A reading from an earlier day, so the free-space history has two samples once today's arrives.
    await page.goto(server.url);
    await page.evaluate(() =>
      localStorage.setItem('storageHistory', JSON.stringify([{ date: '2000-01-01', free: 1e11, total: 5e11 }])),
    );
    await page.reload();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
    system?.remove();
  });

  it('finishing onboarding runs the full scan and lists every group with its safety', async () => {
    await page.getByRole('button', { name: 'Scan for free, without signing in' }).click();
    await page.getByText(/^Found .* of stuff to review!$/).waitFor({ timeout: 30_000 });
    const headers = page.locator('.scan-group-toggle');
    expect(await headers.count()).toBeGreaterThanOrEqual(2);
    for (const header of await headers.all()) await header.click();
    // Safe caches are preselected; the Logs folder is review-only: no checkbox to tick, a Show button instead.
    const chrome = page.getByRole('checkbox', { name: /Chrome temporary data/ });
    const pip = page.getByRole('checkbox', { name: /Python temp data/ });
    const logs = page.getByRole('checkbox', { name: /Diagnostic logs/ });
    expect(await chrome.isChecked()).toBe(true);
    expect(await pip.isChecked()).toBe(true);
    expect(await logs.isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: /^Show: Diagnostic logs/ }).count()).toBe(1);
    await page.screenshot({ path: join(artifactsDir, 'review-list-en.png'), fullPage: true });
  });

  it('group headers open and close from the keyboard', async () => {
    const header = page.locator('.scan-group-toggle').first();
    await header.focus();
    await page.keyboard.press('Enter');
    expect(await header.getAttribute('aria-expanded')).toBe('false');
    await page.keyboard.press('Space');
    expect(await header.getAttribute('aria-expanded')).toBe('true');
  });

  it('opens a cache to show its largest children', async () => {
    const toggle = page.getByRole('button', { name: /^Show what is inside: Chrome temporary data/ });
    await toggle.click();
    const drill = page.locator('.drill-list').first();
    await drill.waitFor();
    expect((await drill.locator('.drill-name').allTextContents()).sort()).toEqual(['📄 data_0', '📄 data_1', '📄 index']);
    expect(await toggle.textContent()).toBe('−');
  });

  it('moves the picked caches, leaving the unticked one, into the Trash and the deletion log', async () => {
    await page.getByRole('checkbox', { name: /Python temp data/ }).uncheck();
    const freed = duBytes(fixture.places.chrome) + duBytes(fixture.places.npm);
    await page.getByRole('button', { name: `Move 2 items · ${formatSize(freed)} to Trash` }).click();
    await confirmMove(['Move 2 selected items to Trash?', 'Chrome', '_cacache']);
    await dismissOverlay();
    expect(await page.locator('.bubble').first().textContent()).toBe(`Moved 2 items · ${formatSize(freed)} to Trash.`);

    expect(existsSync(fixture.places.chrome)).toBe(false);
    expect(existsSync(fixture.places.npm)).toBe(false);
    expect(existsSync(fixture.places.pip)).toBe(true);
    expect(trashedFrom()).toEqual({ Chrome: fixture.places.chrome, _cacache: fixture.places.npm });
    const log = readLog();
    expect(log.map((e) => [e.path, e.success]).sort()).toEqual([
      [fixture.places.npm, true],
      [fixture.places.chrome, true],
    ].sort());
    expect(log.reduce((sum, e) => sum + e.size_bytes, 0)).toBe(freed);
  });

  it('shows the disk ring and the history once the extra places are agreed to', async () => {
    await page.getByRole('button', { name: 'Add more places' }).click();
    await page.getByRole('dialog', { name: 'Add more places' }).waitFor();
    await page.screenshot({ path: join(artifactsDir, 'review-access-en.png') });
    await page.getByRole('button', { name: 'Include these places' }).click();
    await page.getByRole('tab', { name: 'Chat' }).click();
    await page.getByRole('tab', { name: 'Review files' }).click();
    const ring = page.getByRole('img', { name: /^Disk of \d.*: Used \d.*, Free \d/ });
    await ring.waitFor({ timeout: 15_000 });
    expect(await page.getByRole('img', { name: /^Free space by day: 01-01 93\.1 GB, \d\d-\d\d / }).count()).toBe(1);
    expect(await page.locator('.disk-ring circle').count()).toBe(2);
  });

  it('moves one orphan; the others stay and the view reloads on its button', async () => {
    await page.getByRole('button', { name: '👻 Leftovers' }).click();
    await page.getByRole('heading', { name: /^3 leftovers · / }).waitFor({ timeout: 30_000 });
    expect(await page.locator('.orphan-card input:checked').count()).toBe(0);
    await page.getByRole('checkbox', { name: 'GoneEditor' }).check();
    await page.getByRole('button', { name: 'Move 1 selected to Trash' }).click();
    await confirmMove(['Move 2 selected items to Trash?', 'GoneEditor', 'GoneEditor.plist']);
    await dismissOverlay();
    expect(existsSync(system.orphans.editor)).toBe(false);
    expect(existsSync(system.orphans.game)).toBe(true);
    expect(trashedFrom()).toMatchObject({
      GoneEditor: system.orphans.editor,
      'GoneEditor.plist': join(fixture.home, 'Library/Preferences/GoneEditor.plist'),
    });
    await page.getByRole('button', { name: '👻 Leftovers' }).click();
    await page.getByRole('heading', { name: /^2 leftovers · / }).waitFor({ timeout: 30_000 });
  });

  it('marks the old application and moves it to the Trash', async () => {
    await page.getByRole('button', { name: '📦 Apps' }).click();
    await page.getByRole('heading', { name: '2 apps' }).waitFor({ timeout: 30_000 });
    const rows = page.locator('.usage-card .app-row');
    expect(await rows.first().getAttribute('class')).toContain('old');
    expect(await rows.first().textContent()).toMatch(/Sketchpad.*Last used .* \((199|200) days ago\)Check first/);
    expect(await rows.nth(1).textContent()).toContain('No usage history');
    await page.screenshot({ path: join(artifactsDir, 'review-apps-before-en.png'), fullPage: true });
    await page.getByRole('button', { name: 'Move to Trash: Sketchpad' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review before moving' });
    expect(await dialog.textContent()).toContain('Move "Sketchpad" to Trash?');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await page.getByRole('heading', { name: '1 apps' }).waitFor({ timeout: 30_000 });
    expect(existsSync(system.apps.old)).toBe(false);
    expect(trashedFrom()['Sketchpad.app']).toBe(system.apps.old);
    expect(readLog().some((e) => e.path === system.apps.old && e.success)).toBe(true);
  });

  it('answers a leftovers search under the application it was asked for, in the applications view', async () => {
    await page.getByRole('button', { name: 'Find leftovers: Notebook' }).click();
    const row = page.locator('.app-row').filter({ hasText: 'Notebook' });
    await row.locator('.leftovers-here').filter({ hasText: /Notebook/ }).waitFor({ timeout: 30_000 });
    await row.locator('.leftovers-here', { hasText: /hang tight/ }).waitFor({ state: 'detached', timeout: 30_000 });
  });

  it('saves each view in all four languages at 420 x 600, without overflow or unnamed controls', async () => {
    for (const lang of LANGS) {
      await page.evaluate((l) => localStorage.setItem('appLanguage', l), lang);
      await page.reload();
      await page.getByRole('tablist').waitFor();
      const views: [string, () => Promise<void>][] = [
        [
          'ring',
          async () => {
            // The breakdown loads when the tab is entered.
            await page.locator('#tab-ohanashi').click();
            await page.locator('#tab-real').click();
            await page.locator('.disk-ring').waitFor({ timeout: 15_000 });
          },
        ],
        [
          'list',
          async () => {
            await page.locator('.review-body .button.primary').click();
            await page.locator('.scan-list').waitFor({ timeout: 30_000 });
            for (const header of await page.locator('.scan-group-toggle').all()) await header.click();
            await page.locator('.drill-toggle').first().click();
            await page.locator('.drill-down').waitFor();
          },
        ],
        [
          'orphans',
          async () => {
            await page.locator('.segment').nth(1).click();
            await page.locator('.orphan-card').waitFor({ timeout: 30_000 });
            await page.locator('.orphan-card input').nth(1).check();
          },
        ],
        [
          'apps',
          async () => {
            await page.locator('.segment').nth(2).click();
            await page.locator('.usage-card').waitFor({ timeout: 30_000 });
          },
        ],
      ];
      for (const [view, show] of views) {
        await show();
        await page.waitForTimeout(200);
        await page.screenshot({ path: join(artifactsDir, `review-${view}-${lang}.png`), fullPage: true });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        expect(overflow, `${lang} ${view}`).toBeLessThanOrEqual(0);
        const unnamed = await page.$$eval('button, input, [role="tab"]', (els) =>
          els.filter((el) => !(el as HTMLElement).innerText?.trim() && !el.getAttribute('aria-label') &&
            !el.getAttribute('aria-labelledby') && !el.closest('label')?.innerText.trim() &&
            !el.querySelector('img[alt]:not([alt=""])')).length,
        );
        expect(unnamed, `${lang} ${view}: controls without a name`).toBe(0);
      }
    }
  });

  it('loads under the content policy without script errors', () => {
    expect(pageErrors).toEqual([]);
  });
});
