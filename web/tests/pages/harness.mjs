// Browser harness for the page tests: the built front end served on loopback the way
// the shell's local origin serves it (a miss falls back to "/index.html"), a mock
// account API on loopback that records every request, and Debian's chromium driven
// by playwright-core with a fresh profile.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { accountApiHost } from '../../src/settings.js';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.mp4': 'video/mp4',
  '.ttf': 'font/ttf',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.mp3': 'audio/mpeg',
  '.svg': 'image/svg+xml',
};

export const ACCOUNT_ORIGIN = `https://${accountApiHost}`;
export const SCREENSHOT_DIR = path.resolve(import.meta.dirname, '../../test-output/pages');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Same candidates as the local origin: the path, path + ".html", path + "/index.html", "/index.html".
function startStaticServer(root) {
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const candidates = [pathname, `${pathname}.html`, `${pathname}/index.html`, 'index.html'];
    for (const candidate of candidates) {
      const file = path.join(root, candidate);
      if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) continue;
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
      fs.createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404).end(`asset not found: ${pathname}`);
  });
  return listen(server).then((port) => ({ server, origin: `http://127.0.0.1:${port}` }));
}

// Answers each account path with the handler the test set for it (default {status: 0});
// every request is recorded with its method, path, query, headers and JSON body.
function startAccountMock() {
  const requests = [];
  const handlers = new Map();
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const url = new URL(req.url, 'http://x');
      let json = null;
      try {
        json = body ? JSON.parse(body) : null;
      } catch {
        json = body;
      }
      const entry = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body: json };
      requests.push(entry);
      const handler = handlers.get(url.pathname);
      const answer = handler ? handler(entry) : { status: 0, data: {} };
      res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(JSON.stringify(answer));
    });
  });
  return listen(server).then((port) => ({
    server,
    origin: `http://127.0.0.1:${port}`,
    requests,
    on(pathname, handler) {
      handlers.set(pathname, typeof handler === 'function' ? handler : () => handler);
    },
    reset() {
      requests.length = 0;
      handlers.clear();
    },
    made(pathname) {
      return requests.filter((r) => r.path === pathname);
    },
  }));
}

export async function startHarness() {
  const dist = process.env.WEB_DIST;
  if (!dist || !fs.existsSync(path.join(dist, 'index.html'))) throw new Error('WEB_DIST must name a built front end');
  const site = await startStaticServer(path.resolve(dist));
  const api = await startAccountMock();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    // playwright-core gives every launch a fresh temporary profile of its own
    // (it refuses a --user-data-dir argument), so no state leaks between runs.
  });
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });

  // A fresh context per test; the account host is answered by the loopback mock.
  async function newPage({ viewport = { width: 1440, height: 900 }, clock = false } = {}) {
    const context = await browser.newContext({ viewport, locale: 'zh-CN' });
    const page = await context.newPage();
    page.consoleErrors = [];
    page.on('pageerror', (error) => page.consoleErrors.push(String(error)));
    await context.route(`${ACCOUNT_ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${api.origin}${url.pathname}${url.search}` });
      await route.fulfill({ response });
    });
    if (clock) await page.clock.install();
    return page;
  }

  async function stop() {
    await browser.close();
    site.server.close();
    api.server.close();
  }

  return { site, api, newPage, stop, url: (p) => `${site.origin}${p}` };
}

// The toast texts currently on screen.
export async function toasts(page) {
  return page.locator('.message-toast__line').allInnerTexts();
}

export async function waitForToast(page, text) {
  await page.locator('.message-toast__line', { hasText: text }).first().waitFor();
}

export async function screenshot(page, name) {
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`), fullPage: true });
}
