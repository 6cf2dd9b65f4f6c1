// Page benchmark (see page_bench.sh). The page is served from ui/dist by a small static server with the
// desktop content policy; the reference is a minimal page with one module script and one button, served
// by the same server, so the ratio shows what the page itself costs.
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const root = process.argv[2];
const dist = join(root, 'ui', 'dist');
const require = createRequire(join(root, 'ui', 'package.json'));
const { chromium } = require('playwright-core');
const LOADS = Number(process.env.PAGE_BENCH_LOADS ?? 9);

const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; connect-src 'self'";
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };
const REFERENCE = {
  '/index.html': '<!doctype html><html><head><meta charset="utf-8"><script type="module" src="./ref.js"></script></head><body><div id="root"></div></body></html>',
  '/ref.js': "const b = document.createElement('button'); b.textContent = 'Start'; document.getElementById('root').append(b);",
};

function brotli(buf) {
  return brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

// 1. Compressed script size against the uncompressed script.
const scripts = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js'));
const raw = scripts.reduce((n, f) => n + readFileSync(join(dist, 'assets', f)).length, 0);
const br = scripts.reduce((n, f) => n + brotli(readFileSync(join(dist, 'assets', f))), 0);
const gz = scripts.reduce((n, f) => n + gzipSync(readFileSync(join(dist, 'assets', f)), { level: 9 }).length, 0);
console.log(`page script: ${raw} B raw, ${br} B brotli, ${gz} B gzip; brotli/raw ratio ${(br / raw).toFixed(3)}`);
const GZIP_GOAL = 100 * 1024;
console.log(`page script gzip against the 100 KB goal: ratio ${(gz / GZIP_GOAL).toFixed(3)} (goal at most 1)`);

// The review list's answer: 200 scan items, one category each, so the list renders 200 rows.
const SCAN_ITEMS = Array.from({ length: 200 }, (_, i) => ({
  category: `Category ${i + 1}`,
  path: `/home/u/Library/Caches/app${i}`,
  size_bytes: (i + 1) * 1048576,
  description: `Cache of app ${i + 1}`,
  safety: ['safe', 'confirm', 'danger'][i % 3],
}));
const BRIDGE = {
  get_platform_info: { home_layout: 'macos' },
  get_disk_info: { total_bytes: 5e11, free_bytes: 1e11, used_bytes: 4e11 },
  get_storage_breakdown: { total_bytes: 5e11, free_bytes: 1e11, categories: [{ name: 'used', size_bytes: 4e11, color: '#7652df' }] },
  get_auto_launch: false,
  scan_caches: SCAN_ITEMS,
};

// 2. Navigation to the first interactive frame.
function answerBridge(req, res) {
  if (req.url?.startsWith('/api/events')) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    res.write(': open\n\n');
    return;
  }
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    const { cmd } = JSON.parse(body || '{}');
    const answer = cmd in BRIDGE ? { ok: BRIDGE[cmd] } : { err: `unknown command: ${cmd}` };
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
  });
}

const server = createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x');
  if (url.pathname.startsWith('/api/')) return answerBridge(req, res);
  const [base, ...rest] = url.pathname.split('/').filter(Boolean);
  const path = '/' + rest.join('/');
  let body;
  if (base === 'ref') body = REFERENCE[path === '/' ? '/index.html' : path];
  else if (base === 'page') {
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (file.startsWith(dist)) try { body = readFileSync(file); } catch { body = undefined; }
  }
  if (body === undefined) {
    res.writeHead(404).end();
    return;
  }
  const type = TYPES[extname(path === '/' ? '.html' : path)] ?? 'text/html; charset=utf-8';
  res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' }).end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(join(tmpdir(), 'pocavel-bench-profile-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
  headless: true,
  viewport: { width: 600, height: 850 },
  locale: 'en-US',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

async function firstInteractiveFrame(url) {
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'commit' });
  await page.locator('button').first().waitFor();
  // The frame that paints the first control: the next animation frame after it exists.
  const ms = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))));
  await page.evaluate(() => localStorage.clear());
  await page.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pageTimes = [];
const refTimes = [];
await firstInteractiveFrame(`${origin}/page/`); // warm-up
for (let i = 0; i < LOADS; i++) {
  refTimes.push(await firstInteractiveFrame(`${origin}/ref/`));
  pageTimes.push(await firstInteractiveFrame(`${origin}/page/`));
}

const p = median(pageTimes);
const r = median(refTimes);
console.log(`first interactive frame: page ${p.toFixed(1)} ms, reference ${r.toFixed(1)} ms (median of ${LOADS}); ratio ${(p / r).toFixed(2)}`);

// 3. The review scan's answer to the painted list of 200 rows, against painting 200 plain rows in the same page.
// The tab holds its progress bar for SCAN_COMPLETE_DELAY (300 ms) after the answer by design; that hold is
// reported and left out of the ratio, which compares the rendering itself (from the end of the hold).
const SCAN_COMPLETE_DELAY = 300;
/** One fresh page: the list the scan's answer renders, or (`plain`) the same rows as static markup. */
async function reviewListTimes(plain) {
  const page = await context.newPage();
  await page.addInitScript(() => {
    localStorage.setItem('onboarded', '1');
    localStorage.setItem('appLanguage', 'en');
    const bench = (window.__bench = {});
    // The end of the fixed hold: the 300 ms timer that ends the scan, once the answer is in.
    const originalTimeout = window.setTimeout.bind(window);
    window.setTimeout = (handler, ms, ...rest) =>
      originalTimeout(
        (...args) => {
          if (ms === 300 && bench.answer !== undefined && bench.held === undefined) bench.held = performance.now();
          return typeof handler === 'function' ? handler(...args) : undefined;
        },
        ms,
        ...rest,
      );
    const original = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const response = await original(input, init);
      if (typeof init?.body === 'string' && init.body.includes('"scan_caches"')) bench.answer = performance.now();
      return response;
    };
  });
  await page.goto(`${origin}/page/?token=bench`);
  const scanButton = page.locator('.review-body .button.primary');
  await scanButton.waitFor();
  if (plain) {
    // The same 200 header rows (the same elements, classes and attributes) as static markup, put where the list
    // goes, until painted as the list is.
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const start = performance.now();
          const ul = document.createElement('ul');
          ul.className = 'scan-list';
          for (let i = 0; i < 200; i++) {
            const li = document.createElement('li');
            li.className = 'scan-group';
            const row = document.createElement('div');
            row.className = 'scan-group-header';
            row.style.borderLeftColor = ['#2ECC71', '#F39C12', '#E74C3C'][i % 3];
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.className = 'checkbox';
            box.setAttribute('aria-label', `Category ${i + 1}`);
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'scan-group-toggle';
            button.setAttribute('aria-label', `${i + 1}. Category ${i + 1}, ${(i + 1).toFixed(1)} MB`);
            button.setAttribute('aria-expanded', 'false');
            button.setAttribute('aria-controls', `group-${i}`);
            const arrow = document.createElement('span');
            arrow.className = 'arrow';
            arrow.setAttribute('aria-hidden', 'true');
            arrow.textContent = '▶';
            const name = document.createElement('span');
            name.className = 'group-name';
            name.textContent = `${i + 1}. Category ${i + 1}`;
            const size = document.createElement('span');
            size.className = 'size';
            size.textContent = `${(i + 1).toFixed(1)} MB`;
            button.append(arrow, name, size);
            row.append(box, button);
            li.append(row);
            ul.append(li);
          }
          document.querySelector('.review-body').replaceChildren(ul);
          // Painted: the task after the frame that lays out and paints the rows.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        }),
    );
    await page.close();
    return { plain: ms };
  }
  await page.evaluate(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll('.scan-group').length < 200) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__bench.listed = performance.now()), 0));
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  await scanButton.click();
  await page.waitForFunction(() => window.__bench.listed !== undefined, null, { timeout: 30_000 });
  const times = await page.evaluate(() => {
    const b = window.__bench;
    return { list: b.listed - b.answer, held: b.listed - b.held };
  });
  await page.close();
  return times;
}
const listTimes = [];
const renderTimes = [];
const plainTimes = [];
await reviewListTimes(false); // warm-up
for (let i = 0; i < LOADS; i++) {
  const { list, held } = await reviewListTimes(false);
  listTimes.push(list);
  renderTimes.push(held);
  plainTimes.push((await reviewListTimes(true)).plain);
}
await context.close();
rmSync(profile, { recursive: true, force: true });
server.closeAllConnections();
server.close();

const listed = median(listTimes);
const plainRows = median(plainTimes);
const rendering = median(renderTimes);
console.log(
  `review list of 200 items: ${listed.toFixed(1)} ms from the scan's answer, of which ${rendering.toFixed(1)} ms after ` +
    `the fixed ${SCAN_COMPLETE_DELAY} ms hold; 200 plain rows ${plainRows.toFixed(1)} ms (median of ${LOADS}); ` +
    `ratio ${(rendering / plainRows).toFixed(2)} (goal at most 1.5)`,
);
