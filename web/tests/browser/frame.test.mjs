// Start-up, routes, guards and the message toast of the built front end in a
// real browser, both as an ordinary web page and with a stand-in shell API.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { freezeClock, screenshotter, startHarness, toasts, waitForToast } from './harness.mjs';

const dist = process.env.WEB_DIST;
const shots = process.env.WEB_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../../test-output/screenshots');
const screenshot = screenshotter(shots);

const MAC = '0E:4F:A0:9F:C4:DA';
const SHELL = {
  answers: { 'plugin:app-func|get_mac_address': MAC, 'plugin:app|version': '2.0.1' },
  platform: 'macos',
};

let h;
before(async () => {
  h = await startHarness({ dist, screenshotDir: shots });
});
after(async () => {
  await h?.stop();
});

// The landing page's download button (its text is fixed; its element is the page's choice).
const landing = (page) => page.getByText('立即下载windows专业版').first();

async function open(page, route, { policy = false } = {}) {
  await page.goto(policy ? h.policyUrl(route) : h.url(route));
  await page.waitForFunction(() => document.querySelector('#app')?.__vue_app__ !== undefined);
}

// From here on the page's time moves only when the test moves it, so a toast
// cannot time out while a slow machine looks.
const freezePage = (page) => freezeClock(page, 1000);

function pathOf(page) {
  const url = new URL(page.url());
  return url.pathname + url.search;
}

describe('in a browser', () => {
  it('shows the landing page at "/" and at "/Home"', async () => {
    for (const route of ['/', '/Home']) {
      const page = await h.newPage();
      await open(page, route);
      await landing(page).waitFor();
      assert.equal(pathOf(page), route);
      assert.deepEqual(page.pageErrors, []);
      await screenshot(page, route === '/' ? 'home' : 'home-alias');
      if (route === '/') {
        // Both text faces come from the build, not from fonts of this machine.
        const faces = await page.evaluate(async () => {
          await document.fonts.ready;
          return [...document.fonts].filter((f) => /SourceHanSans|aliFont/.test(f.family)).map((f) => `${f.family} ${f.status}`);
        });
        assert.deepEqual(faces.sort(), ['SourceHanSans loaded', 'aliFont loaded']);
      }
      await page.context().close();
    }
  });

  it('leads "/login" to the phone sign-in, dropping the query, and signs the request wrapper out', async () => {
    const page = await h.newPage({ storage: { loginToken: { token: 'stale' } } });
    await open(page, '/login?phone=13800000000&email=a%40b.cn');
    await page.waitForURL((url) => url.pathname === '/login/signin-cn');
    assert.equal(pathOf(page), '/login/signin-cn');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('loginToken') ?? '{}').token === '');
    await screenshot(page, 'login');
    await page.context().close();
  });

  it('leads "/document" to "/document/policy"', async () => {
    const page = await h.newPage();
    await open(page, '/document');
    await page.waitForURL((url) => url.pathname === '/document/policy');
    await page.getByText('sorry, not found doc!').waitFor();
    await screenshot(page, 'document');
    await page.context().close();
  });

  it('serves a deep route through the "/index.html" fallback on reload', async () => {
    const page = await h.newPage();
    await open(page, '/login/signin-cn');
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#app')?.__vue_app__ !== undefined);
    assert.equal(pathOf(page), '/login/signin-cn');
    await page.context().close();
  });

  it('shows the download toast at the bottom, opens the archive a second later and removes the toast', async () => {
    const page = await h.newPage({ clock: true });
    await open(page, '/');
    // Links open through a temporary anchor; record its click instead of opening a window.
    await page.evaluate(() => {
      window.__opened = [];
      HTMLAnchorElement.prototype.click = function record() {
        window.__opened.push({ href: this.href, target: this.target });
      };
    });
    await freezePage(page);
    await landing(page).click();
    await waitForToast(page, '新版本即将上线，敬请期待...');
    assert.deepEqual(await toasts(page), ['新版本即将上线，敬请期待...']);
    const toast = page.locator('.message-toast');
    assert.equal(await toast.locator('.message-toast__title').innerText(), '通知');
    const box = await toast.boundingBox();
    const viewport = page.viewportSize();
    assert.ok(box.y > viewport.height / 2, 'toast sits in the lower half');
    assert.ok(Math.abs(box.x + box.width / 2 - viewport.width / 2) < 2, 'toast is centred');
    await screenshot(page, 'toast');

    await page.clock.runFor(999);
    assert.deepEqual(await page.evaluate(() => window.__opened), []);
    await page.clock.runFor(1);
    const opened = await page.evaluate(() => window.__opened);
    assert.equal(opened.length, 1);
    assert.match(opened[0].href, /^https:\/\/[^/]+\/download\/quillora-1\.3\.8-setup\.zip$/);
    assert.equal(opened[0].target, '_blank');
    assert.equal(await toast.count(), 1, 'the toast stays for its 2000 ms');

    await page.clock.runFor(1000);
    await toast.waitFor({ state: 'detached' });
    assert.equal(await page.locator('body > div').count(), 1, 'the toast removed its element');
    await page.context().close();
  });

  it('closes a toast from its close icon', async () => {
    const page = await h.newPage({ clock: true });
    await open(page, '/');
    await freezePage(page);
    await landing(page).click();
    const toast = page.locator('.message-toast');
    await toast.waitFor();
    await toast.locator('.message-toast__close').click();
    await toast.waitFor({ state: 'detached' });
    await page.context().close();
  });

  it('refreshes a stored token close to expiry before the first page shows', async () => {
    h.api.reset();
    h.api.on('/v2/auth/login/refresh-token', { token: 'renewed-token' });
    const page = await h.newPage({
      storage: {
        loginStore: { expired: Date.now() + 3 * 60 * 1000, token: 'stored-token' },
        loginToken: { token: 'request-token' },
      },
    });
    // Hold the refresh answer to see that nothing is mounted while it is pending.
    let release;
    const held = new Promise((resolve) => {
      page.route('**/v2/auth/login/refresh-token', async (route) => {
        resolve();
        await new Promise((r) => (release = r));
        await route.fallback();
      });
    });
    await page.goto(h.url('/'));
    await held;
    assert.equal(await page.evaluate(() => document.querySelector('#app').__vue_app__), undefined);
    assert.equal(await page.evaluate(() => document.querySelector('#app').childElementCount), 0);
    release();
    await page.waitForFunction(() => document.querySelector('#app')?.__vue_app__ !== undefined);
    await landing(page).waitFor();
    const [refresh] = h.api.made('/v2/auth/login/refresh-token');
    assert.equal(refresh.method, 'POST');
    assert.equal(refresh.headers.authorization, 'request-token');
    assert.equal(refresh.headers['mac-address'], '');
    assert.equal(refresh.body, null);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('loginStore')));
    assert.equal(stored.token, 'renewed-token');
    assert.ok(stored.expired > Date.now() + 29 * 60 * 1000);
    await page.context().close();
  });

  it('drops an expired stored token without a request', async () => {
    h.api.reset();
    const page = await h.newPage({ storage: { loginStore: { expired: Date.now() - 1000, token: 'old' } } });
    await open(page, '/');
    await landing(page).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('loginStore')), null);
    assert.deepEqual(h.api.requests, []);
    await page.context().close();
  });
});

describe('inside the shell', () => {
  it('sends the home route to "DEV2", which fails and leaves the page empty', async () => {
    for (const route of ['/', '/Home']) {
      const page = await h.newPage({ shell: SHELL });
      await open(page, route);
      await page.waitForFunction(() => window.__shellCalls.length >= 2);
      assert.equal(await landing(page).count(), 0);
      assert.equal(pathOf(page), route);
      assert.equal((await page.locator('#app').innerText()).trim(), '');
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
  });

  it('reads the MAC address and version through the shell and sends requests through its HTTP fetch', async () => {
    h.api.reset();
    h.api.on('/v2/auth/login/refresh-token', { token: 'renewed-token' });
    const page = await h.newPage({
      shell: SHELL,
      storage: { loginStore: { expired: Date.now() + 60 * 1000, token: 'stored-token' } },
    });
    await open(page, '/login');
    await page.waitForURL((url) => url.pathname === '/login/signin-cn');
    const calls = await page.evaluate(() => window.__shellCalls.map((c) => c.cmd).sort());
    assert.deepEqual(calls, ['plugin:app-func|get_mac_address', 'plugin:app|version']);
    const fetched = await page.evaluate(() => window.__shellFetches);
    assert.equal(fetched.length, 1);
    assert.match(fetched[0].url, /\/v2\/auth\/login\/refresh-token$/);
    assert.equal(h.api.made('/v2/auth/login/refresh-token').length, 1);
    await screenshot(page, 'login-in-shell');
    await page.context().close();
  });
});

describe('under the local origin policy', () => {
  it('starts, routes and shows a themed toast with no policy violation', async () => {
    const page = await h.newPage({ clock: true });
    await open(page, '/', { policy: true });
    await freezePage(page);
    await landing(page).click();
    await waitForToast(page, '新版本即将上线，敬请期待...');
    const theme = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue('--v-theme-font-color-2').trim(),
    );
    assert.equal(theme, '110,86,207');
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('runs the sign-in route inside the shell with no policy violation', async () => {
    const page = await h.newPage({ shell: SHELL });
    await open(page, '/login', { policy: true });
    await page.waitForURL((url) => url.pathname === '/login/signin-cn');
    await page.getByText('Quillora').first().waitFor();
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});
