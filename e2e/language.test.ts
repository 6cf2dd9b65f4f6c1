// A change of language, end to end, against browser mode: the review tab with a scan listed and the chat with a
// conversation under way are read in Japanese, the page is switched to English in the settings tab, and nothing of
// the Japanese script is left on either tab; then the same from English to Korean, with no Latin words of the
// page's own left (paths, sizes and names are the home's, and stay).
import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, makeHome, openBrowser, openWithStorage, recordPageErrors, startServer, type Browser, type Server } from './support';

/** Kana, Han and Hangul: the scripts of the page's three languages other than English. */
const CJK = /[\u3040-\u30ff\u4e00-\u9fff\uac00-\ud7af]/g;

async function visibleText(page: Page): Promise<string> {
  return page.evaluate(() => document.body.innerText);
}

async function switchTo(page: Page, languageName: string) {
  await page.locator('#tab-settings').click();
  await page.locator('section[aria-labelledby="settings-language"]').getByRole('button', { name: languageName }).click();
}

describe('a change of language', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    server = await startServer(fixture.home, { POCAVEL_HOME_LAYOUT: 'macos' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    await openWithStorage(page, server.url, { onboarded: '1', appLanguage: 'ja', folderAccessPrepared: '1' });
    await page.getByRole('tablist').waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it('leaves no Japanese on the review tab or in the chat after switching to English, and keeps the chat', async () => {
    // The review tab, in Japanese, with a scan listed and every group open.
    await page.locator('#tab-real').click();
    await page.locator('.review-body .button.primary').first().click();
    await page.locator('.scan-group-toggle').first().waitFor({ timeout: 30_000 });
    for (const header of await page.locator('.scan-group-toggle').all()) await header.click();
    expect((await visibleText(page)).match(CJK)?.length ?? 0).toBeGreaterThan(20);

    // The chat, in Japanese, with the greeting and a question answered by the mascot's own lines.
    await page.locator('#tab-ohanashi').click();
    await page.locator('.chat-row.nokira').first().waitFor();
    await page.getByRole('group').getByRole('button').first().click();
    await page.locator('.chat-row.user').first().waitFor();
    await page.locator('.chat-row.nokira').nth(1).waitFor({ timeout: 30_000 });
    const before = await page.locator('.chat-tab li.chat-row').count();

    await switchTo(page, 'English');
    await page.locator('#tab-ohanashi').click();
    await page.locator('.chat-row.nokira').first().waitFor();
    expect(await page.locator('.chat-tab li.chat-row').count()).toBe(before);
    expect((await visibleText(page)).match(CJK) ?? []).toEqual([]);

    await page.locator('#tab-real').click();
    await page.locator('.scan-group-toggle').first().waitFor();
    const closed = page.locator('.scan-group-toggle[aria-expanded="false"]');
    while ((await closed.count()) > 0) await closed.first().click();
    expect(await page.locator('.scan-item').count()).toBeGreaterThan(2);
    // The scan's descriptions are asked again in English; until then a row may still read Japanese.
    await page.waitForFunction((pattern) => !new RegExp(pattern).test(document.body.innerText), CJK.source, { timeout: 30_000 });
    await page.screenshot({ path: `${artifactsDir}/language-review-en.png`, fullPage: true });
    expect(pageErrors).toEqual([]);
  });

  it('leaves no English words of the page after switching to Korean', async () => {
    const english = async () =>
      (await visibleText(page))
        // Paths, sizes, app and product names are the home's and the product's, in any language.
        .replace(/\S*\/\S*/g, '')
        .replace(/\b(\d+(\.\d+)?\s?(KB|MB|GB|TB|B)|Pocavel|Chrome|Google|npm|pip|Python|JavaScript|Finder|Mac|AI)\b/g, '')
        .match(/[A-Za-z]{3,}/g) ?? [];
    await switchTo(page, '한국어');
    await page.locator('#tab-ohanashi').click();
    await page.locator('.chat-row.nokira').first().waitFor();
    expect(await english()).toEqual([]);
  });
});
