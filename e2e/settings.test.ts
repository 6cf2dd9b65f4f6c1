// The settings tab end to end on a Linux home: in each language it says which local model answers the chat,
// keeps a blank name from replacing the stored one, says so when the update site cannot be reached, and is
// photographed for a look.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { catalogues, LANGS, translate, type Lang, type MessageKey, type Params } from '../ui/src/i18n';
import { artifactsDir, makeHome, openBrowser, recordPageErrors, openWithStorage, startServer, type Browser, type Server } from './support';

const MODEL = 'qwen2.5-7b';

describe('settings tab in browser mode', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const open = async (lang: Lang) => {
    await page.evaluate((l) => localStorage.setItem('appLanguage', l), lang);
    await page.reload();
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    await page.getByRole('tab', { name: translate(lang, 'tabs.settings') }).click();
  };

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    // A chat endpoint on this machine: the page hears "local" and the model's name (nothing is asked of it here).
    server = await startServer(fixture.home, {
      POCAVEL_HOME_LAYOUT: 'xdg',
      POCAVEL_CHAT_URL: 'http://127.0.0.1:9/v1/chat/completions',
      POCAVEL_CHAT_MODEL: MODEL,
      // Nothing listens there: the update site cannot be reached, as when offline.
      POCAVEL_WEBSITE_ORIGIN: 'http://127.0.0.1:9',
    });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    await openWithStorage(page, server.url, { onboarded: '1', userName: 'Aki' });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it.each(LANGS)('in %s names the local model, says nothing of Finder or the Mac, and is photographed', async (lang) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    await open(lang);
    const account = page.getByRole('region', { name: 'Google' });
    await account.getByText(t('settings.localModel', { model: MODEL })).waitFor({ timeout: 10_000 });
    await account.getByRole('button', { name: t('onboard.googleLogin') }).waitFor();
    await page.getByRole('button', { name: t('settings.deletionLogOpen') }).click();
    await page.getByText(t('settings.deletionLogEmpty')).waitFor();
    const text = (await page.locator('#tab-panel').innerText()) ?? '';
    expect(text).not.toMatch(/Finder|Mac\b/);
    await page.screenshot({ path: join(artifactsDir, `settings-${lang}.png`), fullPage: true });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);
  });

  it('stores a new name, and a blank one leaves the stored name in the header after a reload', async () => {
    await open('en');
    const field = page.getByRole('textbox', { name: translate('en', 'settings.nameTitle') });
    await field.fill('Mina');
    await field.press('Enter');
    await page.getByRole('status').getByText(translate('en', 'settings.nameSaved')).waitFor();
    await field.fill('   ');
    await field.press('Tab');
    expect(await page.evaluate(() => localStorage.getItem('userName'))).toBe('Mina');
    await open('en');
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(translate('en', 'header.title', { name: 'Mina' }, catalogues, 'xdg'));
  });

  it.each(LANGS)('in %s a check for updates with the site out of reach shows the failure, not "up to date"', async (lang) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    await open(lang);
    const updates = page.getByRole('region', { name: t('update.title') });
    await updates.getByRole('button', { name: t('update.checkNow') }).click();
    const alert = updates.getByRole('alert');
    await alert.waitFor({ timeout: 30_000 });
    expect(await alert.textContent()).toBe(t('update.checkUnreachable'));
    expect(await updates.getByRole('status').textContent()).toBe('');
    if (lang === 'en') await page.screenshot({ path: join(artifactsDir, 'settings-updates-offline-en.png'), fullPage: true });
  });

  it('loads under the content policy without script errors', () => {
    expect(pageErrors).toEqual([]);
  });
});
