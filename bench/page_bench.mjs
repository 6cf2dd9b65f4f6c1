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

// 2. Navigation to the first interactive frame.
const server = createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x');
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
await context.close();
rmSync(profile, { recursive: true, force: true });
server.close();

const p = median(pageTimes);
const r = median(refTimes);
console.log(`first interactive frame: page ${p.toFixed(1)} ms, reference ${r.toFixed(1)} ms (median of ${LOADS}); ratio ${(p / r).toFixed(2)}`);
