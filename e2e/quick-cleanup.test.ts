// What a person does, end to end: a fresh profile finishes onboarding, cleans the regenerable caches with the
// quick-cleanup switch and one confirmation, and finds the moves in the Trash and in the history.
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatSize } from '../ui/src/lib/format';
import { artifactsDir, duBytes, makeHome, openBrowser, recordPageErrors, startServer, type Browser, type Server } from './support';

const LANGS = ['ja', 'en', 'ko', 'zh-TW'] as const;

describe('quick cleanup against browser mode', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  let expectedFreed = 0;
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    expectedFreed = duBytes(fixture.places.chrome) + duBytes(fixture.places.npm) + duBytes(fixture.places.pip);
    server = await startServer(fixture.home);
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    await page.goto(server.url);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it('a fresh profile finishes onboarding and lands on the review tab', async () => {
    await page.getByRole('button', { name: 'Scan for free, without signing in' }).click();
    await page.getByRole('tablist').waitFor();
    expect(await page.getByRole('tab', { selected: true }).textContent()).toBe('Review files');
    expect(await page.evaluate(() => localStorage.getItem('onboarded'))).toBe('1');
  });

  it('moves exactly the safe caches to the Trash after one confirmation, by keyboard', async () => {
    await page.getByRole('tab', { name: 'Quick cleanup' }).click();
    await page.getByTestId('quick-switch').click();

    const dialog = page.getByRole('dialog', { name: 'Review before moving' });
    await dialog.waitFor();
    const text = (await dialog.textContent()) ?? '';
    expect(text).toContain('Move 3 selected items to Trash?');
    // Each item by name, size and path.
    const items = await dialog.getByTestId('confirm-items').getByRole('listitem').allTextContents();
    expect(items).toHaveLength(3);
    for (const name of ['Chrome', 'npm/_cacache', 'pip']) expect(items.some((i) => i.startsWith(name))).toBe(true);
    for (const item of items) expect(item).toMatch(/\d+(\.\d)? (KB|MB)/);
    expect(text).not.toContain('Diagnostic logs');

    // Cancel has the focus first; Tab reaches the confirm button.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Nevermind');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Move to Trash');
    await page.keyboard.press('Enter');

    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('cleaning-freed').textContent()).toBe(`Moved ${formatSize(expectedFreed)} to the Trash`);
    expect(await page.getByText(/^Free space on the disk: \d/).count()).toBe(1);
    await page.screenshot({ path: join(artifactsDir, 'overlay-done-en.png') });
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ state: 'detached' });

    expect(await page.getByTestId('quick-result').textContent()).toBe(
      `Moved 3 items · ${formatSize(expectedFreed)} to Trash.`,
    );
    expect(await page.getByText(/^Last: \d{4}-\d{2}-\d{2} — 3 items/).count()).toBe(1);
  });

  it('leaves the caches in the Trash and the Logs folder untouched', () => {
    expect(existsSync(fixture.places.chrome)).toBe(false);
    expect(existsSync(fixture.places.npm)).toBe(false);
    expect(existsSync(fixture.places.pip)).toBe(false);
    expect(readdirSync(fixture.trash).sort()).toEqual(['Chrome', '_cacache', 'pip']);
    expect(readFileSync(join(fixture.places.logs, 'DiagnosticReports/crash.log')).length).toBe(50_000);
  });

  it('records every move in the deletion log, shown newest first in settings', async () => {
    const logFile = join(fixture.home, 'Library/Application Support/Pocavel/deletion_log.json');
    const log = JSON.parse(readFileSync(logFile, 'utf8')) as { path: string; success: boolean; size_bytes: number }[];
    expect(log.map((e) => e.path).sort()).toEqual(
      [fixture.places.chrome, fixture.places.npm, fixture.places.pip].sort(),
    );
    expect(log.every((e) => e.success)).toBe(true);
    expect(log.reduce((sum, e) => sum + e.size_bytes, 0)).toBe(expectedFreed);

    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Show history' }).click();
    await page.getByRole('button', { name: 'Hide history' }).waitFor();
    expect(await page.locator('.log-row').count()).toBe(3);
  });

  it('saves the main screen in all four languages at 420 x 600, without overflow', async () => {
    for (const lang of LANGS) {
      await page.evaluate((l) => localStorage.setItem('appLanguage', l), lang);
      await page.reload();
      await page.getByRole('tablist').waitFor();
      for (const tab of ['real', 'tonikaku', 'settings'] as const) {
        await page.locator(`#tab-${tab}`).click();
        await page.waitForTimeout(200);
        await page.screenshot({ path: join(artifactsDir, `main-${tab}-${lang}.png`) });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        expect(overflow, `${lang} ${tab}`).toBeLessThanOrEqual(0);
        const unnamed = await page.$$eval('button, input, [role="tab"]', (els) =>
          els.filter((el) => !(el as HTMLElement).innerText?.trim() && !el.getAttribute('aria-label') &&
            !el.getAttribute('aria-labelledby') && !el.querySelector('img[alt]:not([alt=""])')).length,
        );
        expect(unnamed, `${lang} ${tab}: controls without a name`).toBe(0);
      }
    }
  });

  it('loads under the content policy without script errors', () => {
    expect(pageErrors).toEqual([]);
  });
});
