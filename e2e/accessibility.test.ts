// The page for people who use a keyboard, a screen reader, a dark theme or a large zoom, end to end against browser
// mode on a macOS-layout home: an axe-core audit of every tab, view and dialog in the light and the dark theme,
// a quick cleanup and a review move done with the keyboard only, Escape closing dialogs back to their opener, and
// no sideways scrolling at 200 % zoom in a 600 px window. Each tab is photographed in both themes.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, makeHome, openBrowser, openWithStorage, recordPageErrors, settle, startServer, violations, type Browser, type Server } from './support';

const THEMES = ['light', 'dark'] as const;

describe('accessibility', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  /** New browser caches, so that a quick cleanup has something to move again. */
  function refill() {
    mkdirSync(fixture.places.chrome, { recursive: true });
    writeFileSync(join(fixture.places.chrome, 'data_0'), Buffer.alloc(300_000, 0x61));
  }

  async function open(theme: 'light' | 'dark', extra: Record<string, string> = {}) {
    await openWithStorage(page, server.url, { onboarded: '1', appLanguage: 'en', folderAccessPrepared: '1', theme, ...extra });
    await page.getByRole('tablist').waitFor();
  }

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    // No update site answers: the updates group shows its failure, which is audited too.
    server = await startServer(fixture.home, { POCAVEL_HOME_LAYOUT: 'macos', POCAVEL_WEBSITE_ORIGIN: 'http://127.0.0.1:9' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
  });

  afterEach(() => {
    expect(pageErrors).toEqual([]);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it.each(THEMES)('every tab, view and dialog passes the audit in the %s theme', async (theme) => {
    await open(theme);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    const found: string[] = [];
    const shot = (name: string) => page.screenshot({ path: join(artifactsDir, `a11y-${name}-${theme}.png`), fullPage: true });

    await page.locator('#tab-ohanashi').click();
    await page.locator('.chat-row.nokira').first().waitFor();
    await settle(page);
    found.push(...(await violations(page, 'chat')));
    await shot('chat');

    await page.locator('#tab-real').click();
    await page.getByRole('button', { name: 'Scan now' }).click();
    await page.locator('.scan-group-toggle').first().waitFor({ timeout: 30_000 });
    const closed = page.locator('.scan-group-toggle[aria-expanded="false"]');
    while ((await closed.count()) > 0) await closed.first().click();
    await settle(page);
    found.push(...(await violations(page, 'review: caches')));
    await shot('review');

    await page.getByRole('button', { name: /^Move \d+ items/ }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await settle(page);
    found.push(...(await violations(page, 'confirmation')));
    await shot('confirm');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: /Leftovers/ }).click();
    await page.locator('.review-body, .orphan-card').first().waitFor();
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
    await settle(page);
    found.push(...(await violations(page, 'review: leftovers')));
    await page.getByRole('button', { name: /Apps/ }).click();
    await page.locator('.usage-card, .review-body').first().waitFor();
    await settle(page);
    found.push(...(await violations(page, 'review: applications')));
    await page.getByRole('button', { name: /Projects/ }).click();
    await page.getByRole('button', { name: 'Scan again' }).waitFor({ timeout: 60_000 });
    await settle(page);
    found.push(...(await violations(page, 'review: projects')));
    await page.getByRole('button', { name: /Space/ }).click();
    await page.locator('svg.space-map').waitFor({ timeout: 60_000 });
    await page.getByRole('button', { name: 'Show as a list' }).click();
    await page.getByRole('region', { name: 'Outside your home folder' }).waitFor({ timeout: 30_000 });
    await settle(page);
    found.push(...(await violations(page, 'review: space')));
    await shot('review-space');

    await page.locator('#tab-tonikaku').click();
    await page.getByTestId('quick-switch').waitFor();
    await settle(page);
    found.push(...(await violations(page, 'quick')));
    await shot('quick');

    await page.locator('#tab-settings').click();
    await page.locator('#settings-theme').waitFor();
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByRole('region', { name: 'Updates' }).getByRole('alert').waitFor({ timeout: 30_000 });
    await settle(page);
    found.push(...(await violations(page, 'settings')));
    await shot('settings');

    expect(found).toEqual([]);
  });

  it('the result screen passes the audit in both themes, and Escape closes it back to the switch', async () => {
    const found: string[] = [];
    for (const theme of THEMES) {
      await open(theme);
      await page.locator('#tab-tonikaku').click();
      await page.getByTestId('quick-switch').click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor({ timeout: 30_000 });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      // Declined: nothing moved, and the switch has the focus again.
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('quick-switch');
      await page.getByTestId('quick-switch').click();
      await dialog.waitFor({ timeout: 30_000 });
      await dialog.getByRole('button', { name: 'Move to Trash' }).click();
      const done = page.getByRole('heading', { name: 'All done! ✨' });
      await done.waitFor({ timeout: 30_000 });
      await settle(page);
      found.push(...(await violations(page, `result screen (${theme})`)));
      await page.screenshot({ path: join(artifactsDir, `a11y-result-${theme}.png`) });
      await page.keyboard.press('Escape');
      await done.waitFor({ state: 'detached' });
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('quick-switch');
      refill();
    }
    expect(found).toEqual([]);
  });

  it('a quick cleanup and a review move can be done with the keyboard alone', async () => {
    refill();
    await open('light');
    // Quick cleanup: to its tab with the arrow keys, the switch with Space, the dialog's move with Enter.
    await page.locator('#tab-real').focus();
    await page.keyboard.press('ArrowRight');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('tab-tonikaku');
    await page.keyboard.press('Tab');
    while ((await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))) !== 'quick-switch') {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Space');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor({ timeout: 30_000 });
    // The dialog takes the focus; Tab stays inside it until the move is chosen.
    while ((await page.evaluate(() => document.activeElement?.textContent)) !== 'Move to Trash') await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const done = page.getByRole('heading', { name: 'All done! ✨' });
    await done.waitFor({ timeout: 30_000 });
    await page.keyboard.press('Enter');
    await done.waitFor({ state: 'detached' });
    await page.getByTestId('quick-result').waitFor();

    // Review move: to the review tab, a scan, then the move button, all from the keyboard.
    refill();
    await page.locator('#tab-tonikaku').focus();
    await page.keyboard.press('ArrowLeft');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('tab-real');
    const focusOn = async (name: RegExp) => {
      for (let i = 0; i < 60; i++) {
        if (name.test((await page.evaluate(() => document.activeElement?.textContent)) ?? '')) return;
        await page.keyboard.press('Tab');
      }
      throw new Error(`no focusable element named ${name}: ${await page.evaluate(() => document.body.innerText.slice(0, 600))}`);
    };
    await focusOn(/^Scan (now|again)$/);
    await page.keyboard.press('Enter');
    await page.locator('.scan-group-toggle').first().waitFor({ timeout: 30_000 });
    // The log group is review only; the browser cache is picked. Open its group, unpick and pick it again.
    await page.locator('#tab-real').focus();
    await focusOn(/Browser Cache/);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).checked)).toBe(false);
    await page.keyboard.press('Space');
    await focusOn(/^Move \d+ items/);
    const label = (await page.evaluate(() => document.activeElement?.textContent)) ?? '';
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    while ((await page.evaluate(() => document.activeElement?.textContent)) !== 'Move to Trash') await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await done.waitFor({ timeout: 30_000 });
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    expect(label).toMatch(/^Move \d+ items/);
    expect(existsSync(fixture.places.chrome)).toBe(false);
  });

  it('does not scroll sideways at 200 % zoom in a 600 px window, in any tab', async () => {
    await page.setViewportSize({ width: 300, height: 400 });
    await open('light');
    const wide: string[] = [];
    for (const tab of ['ohanashi', 'real', 'tonikaku', 'settings']) {
      await page.locator(`#tab-${tab}`).click();
      await settle(page);
      const sideways = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      if (sideways > 0) wide.push(`${tab}: ${sideways}px`);
    }
    await page.screenshot({ path: join(artifactsDir, 'a11y-zoom-settings.png'), fullPage: true });
    await page.setViewportSize({ width: 420, height: 600 });
    expect(wide).toEqual([]);
  });
});
