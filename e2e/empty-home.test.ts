// A home with nothing to clean: the review tab and the chat say so after their scans rather than inviting another
// one, and the quick switch does not stay on.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../ui/src/i18n';
import { openBrowser, openPastOnboarding, startServer, type Browser, type Server } from './support';

describe('an empty home', () => {
  let home: string;
  let server: Server;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), 'pocavel-e2e-empty-'));
    mkdirSync(join(home, '.local/share'), { recursive: true });
    server = await startServer(home);
    browser = await openBrowser();
    page = await browser.context.newPage();
    await openPastOnboarding(page, server.url);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('says there is nothing to clean after a scan', async () => {
    await page.getByRole('button', { name: 'Scan now' }).click();
    await page.getByText(/^Nothing to clean here/).waitFor({ timeout: 60_000 });
    expect(await page.getByText("Wanna see what's piling up?", { exact: false }).count()).toBe(0);
  });

  it('leaves the quick switch off when there is nothing to move', async () => {
    await page.getByRole('tab', { name: 'Quick cleanup' }).click();
    await page.getByTestId('quick-switch').click();
    await page.getByTestId('quick-result').waitFor({ timeout: 60_000 });
    expect(await page.getByTestId('quick-switch').getAttribute('aria-pressed')).toBe('false');
    expect(await page.getByTestId('quick-switch').getAttribute('aria-label')).toBe('Quick cleanup');
  });

  it('says in the chat there is nothing to clean and offers something else to look at, not the same scan', async () => {
    await page.getByRole('tab', { name: 'Chat' }).click();
    const field = page.locator('.chat-input');
    await field.fill('clean up please');
    await field.press('Enter');
    await page.getByText(translate('en', 'chat.scanEmpty')).waitFor({ timeout: 60_000 });
    const offered = await page.getByRole('group', { name: 'Quick replies' }).getByRole('button').allTextContents();
    expect(offered).toEqual([translate('en', 'qr.space'), translate('en', 'qr.searchOrphans'), translate('en', 'qr.chat')]);
    expect(await page.getByText(/squeaky clean|All done/).count()).toBe(0);
  });
});
