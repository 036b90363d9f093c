// Browser harness: the built front end served on loopback the way the shell's
// local origin serves it (a miss falls back to "/index.html"), a mock account
// API on loopback that records every request, and Debian's chromium driven by
// playwright-core with a fresh temporary profile per launch.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';
import { accountApiHost } from '../../src/settings.js';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.mp4': 'video/mp4',
  '.mp3': 'audio/mpeg',
  '.ttf': 'font/ttf',
  '.eot': 'application/vnd.ms-fontobject',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

export const ACCOUNT_ORIGIN = `https://${accountApiHost}`;

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function filesBelow(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true }).filter((e) => e.isFile());
}

// The policy the shell puts on its HTML responses: the four directives, with
// one hash source per built script and the hash of the empty inline script.
export function localOriginPolicy(root) {
  const hashes = filesBelow(root)
    .filter((e) => e.name.endsWith('.js'))
    .map((e) => fs.readFileSync(path.join(e.parentPath ?? e.path, e.name)))
    .map((bytes) => `'sha256-${crypto.createHash('sha256').update(bytes).digest('base64')}'`);
  const emptyScript = `'sha256-${crypto.createHash('sha256').update('').digest('base64')}'`;
  return [
    "default-src 'self' https://app.quillora.ai",
    "connect-src 'self' https://app.quillora.ai ipc: quillora:",
    `script-src 'self' 'unsafe-eval' https://app.quillora.ai ${[...hashes, emptyScript].join(' ')}`,
    "img-src 'self' asset: http://asset.localhost",
  ].join('; ');
}

// Candidates in the local origin's order: the path, path + ".html",
// path + "/index.html", then "/index.html". With `policy`, HTML answers carry it.
function startStaticServer(root, { policy } = {}) {
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    for (const candidate of [pathname, `${pathname}.html`, `${pathname}/index.html`, 'index.html']) {
      const file = path.join(root, candidate);
      if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) continue;
      const headers = { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' };
      if (policy && file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
      res.writeHead(200, headers);
      fs.createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404).end(`asset not found: ${pathname}`);
  });
  return listen(server).then((port) => ({ server, origin: `http://127.0.0.1:${port}` }));
}

// The program itself as the server: every request goes to the page bridge's local
// origin (`{"local": PATH}`), which answers exactly as the window's scheme handler
// does, with the program's own build, fallbacks, content types and policy. The
// bridge answers its lines one at a time, in order.
async function startBridgeServer(bridgePath) {
  const bridge = spawn(bridgePath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = [];
  // A bridge that ends early fails what it still owes, rather than leaving pages hanging.
  const exited = new Promise((resolve) =>
    bridge.on('exit', (code) => {
      for (const answer of waiting.splice(0)) answer({ status: 502, error: `page bridge exited with ${code}` });
      resolve(code);
    }),
  );
  readline.createInterface({ input: bridge.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    if ('local' in answer) waiting.shift()?.(answer);
  });
  bridge.stdin.on('error', () => {}); // an ended bridge is reported through `exit`
  const ask = (pathname) =>
    new Promise((resolve) => {
      if (bridge.exitCode !== null) return resolve({ status: 502, error: 'page bridge exited' });
      waiting.push(resolve);
      bridge.stdin.write(`${JSON.stringify({ local: pathname })}\n`);
    });
  const server = http.createServer(async (req, res) => {
    const answer = await ask(new URL(req.url, 'http://x').pathname);
    if (answer.status !== 200) {
      res.writeHead(answer.status).end(answer.error);
      return;
    }
    res.writeHead(200, answer.headers).end(Buffer.from(answer.body, 'base64'));
  });
  const origin = `http://127.0.0.1:${await listen(server)}`;
  return {
    server: {
      close() {
        server.close();
        bridge.stdin.end();
        return exited;
      },
    },
    origin,
  };
}

// Answers each account path with the handler set for it (default
// {status: 0, data: {}}) and records method, path, query, headers and body.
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
      const cors = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Headers': 'Authorization, Mac-Address, Content-Type',
        'Access-Control-Allow-Methods': 'GET, POST',
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      const entry = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body: json };
      requests.push(entry);
      const handler = handlers.get(url.pathname);
      const answer = handler ? handler(entry) : { status: 0, data: {} };
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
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

// Stands in for the shell's page API before any page script runs: invoke
// answers from a table and records each call; the HTTP plug-in's fetch is the
// browser's fetch, recorded.
function fakeShellScript({ answers, platform }) {
  const install = ({ answers, platform }) => {
    const calls = [];
    const fetched = [];
    window.__shellCalls = calls;
    window.__shellFetches = fetched;
    Object.defineProperty(window, '__QUILLORA__', {
      value: Object.freeze({
        invoke(cmd, args) {
          calls.push({ cmd, args: args ?? null });
          if (Object.prototype.hasOwnProperty.call(answers, cmd)) return Promise.resolve(answers[cmd]);
          return Promise.reject(`Command ${cmd} not found`);
        },
      }),
    });
    Object.defineProperty(window, '__QUILLORA_OS__', { value: Object.freeze({ platform }) });
    Object.defineProperty(window, '__QUILLORA_HTTP__', {
      value: Object.freeze({
        fetch(input, init) {
          fetched.push({ url: String(input), headers: init?.headers ?? null });
          return window.fetch(input, init);
        },
      }),
    });
  };
  return { content: `(${install})(${JSON.stringify({ answers, platform })});` };
}

// `url(p)` serves the build as a plain web server would; `policyUrl(p)` serves
// it as the local origin does, with the content security policy on HTML: through
// the program's page bridge when `bridge` names it, else by the imitation above.
export async function startHarness({ dist, screenshotDir, bridge }) {
  const root = path.resolve(dist);
  if (!fs.existsSync(path.join(root, 'index.html'))) throw new Error(`no built front end in ${root}`);
  const site = await startStaticServer(root);
  const policySite = bridge ? await startBridgeServer(bridge) : await startStaticServer(root, { policy: localOriginPolicy(root) });
  const api = await startAccountMock();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
  fs.mkdirSync(screenshotDir, { recursive: true });

  // A fresh context per page; requests to the account host go to the mock.
  async function newPage({ viewport = { width: 1440, height: 900 }, clock = false, shell, storage } = {}) {
    const context = await browser.newContext({ viewport, locale: 'zh-CN' });
    const page = await context.newPage();
    page.pageErrors = [];
    page.consoleLines = [];
    page.on('pageerror', (error) => page.pageErrors.push(String(error)));
    page.on('console', (msg) => page.consoleLines.push({ type: msg.type(), text: msg.text() }));
    await page.addInitScript(() => {
      window.__cspViolations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
      // The page's requests: how many were started and how many are still open. One
      // closes a task after its answer's body was read (or the request failed), so
      // that the page's own handling of the answer has run by then.
      window.__requests = { started: 0, open: 0 };
      const close = () => setTimeout(() => window.__requests.open--, 0);
      const pageFetch = window.fetch;
      window.fetch = function fetch(...args) {
        window.__requests.started++;
        window.__requests.open++;
        return pageFetch.apply(this, args).then(
          (response) => {
            for (const read of ['json', 'text', 'arrayBuffer', 'blob']) {
              const original = response[read].bind(response);
              response[read] = () => {
                const body = original();
                body.then(close, close);
                return body;
              };
            }
            return response;
          },
          (error) => {
            close();
            throw error;
          },
        );
      };
    });
    await context.route(`${ACCOUNT_ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${api.origin}${url.pathname}${url.search}` });
      await route.fulfill({ response });
    });
    if (storage) {
      await page.addInitScript((entries) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
      }, storage);
    }
    if (shell) await page.addInitScript(fakeShellScript(shell));
    if (clock) await page.clock.install();
    return page;
  }

  async function stop() {
    await browser.close();
    site.server.close();
    await policySite.server.close();
    api.server.close();
  }

  return {
    site,
    api,
    newPage,
    stop,
    url: (p) => `${site.origin}${p}`,
    policyUrl: (p) => `${policySite.origin}${p}`,
  };
}

// Stops the page's fake clock (the page needs { clock: true }) just ahead of where
// it stands, so that from then on its time moves only when the test moves it.
// The clock runs on while its reading travels back and the pause travels out:
// when a loaded machine lets it pass the moment chosen, the moment is chosen
// again from the clock as it is then, further ahead.
export async function freezeClock(page, ahead = 250) {
  for (let attempt = 1; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + ahead * attempt);
      return;
    } catch (error) {
      if (attempt === 5 || !String(error?.message).includes('Cannot fast-forward to the past')) throw error;
    }
  }
}

export async function toasts(page) {
  return page.locator('.message-toast__line').allInnerTexts();
}

// Waits until the page has started at least `count` requests since it loaded and
// has handled the answers of all of them.
export async function requestsSettled(page, count) {
  await page.waitForFunction((n) => window.__requests.started >= n && window.__requests.open === 0, count);
}

export async function waitForToast(page, text) {
  await page.locator('.message-toast__line', { hasText: text }).first().waitFor();
}

// The whole page by default; `{ fullPage: false }` for what the window shows, such as
// a dialog over the page.
export function screenshotter(dir) {
  return (page, name, { fullPage = true } = {}) => page.screenshot({ path: path.join(dir, `${name}.png`), fullPage });
}
