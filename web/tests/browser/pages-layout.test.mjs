// Every page at a phone, a tablet and a desktop width, served as the local origin serves
// it (with its content security policy): nothing may stick out sideways, and nothing
// the page loads or applies may be refused by the policy.
// Parts clipped on purpose by a box of their own (the carousel's track, the loaders
// of text fields) are fine; the page root's own clipping does not count, since it
// would hide exactly the overflow this looks for.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());

const ROUTES = ['/', '/login/signin-cn', '/login/signin', '/login/signup', '/login/forget-password', '/document/policy?type=TermOfUse'];
const WIDTHS = [390, 1024, 1440];

for (const width of WIDTHS) {
  test(`no page sticks out sideways at ${width} px`, async () => {
    const page = await h.newPage({ viewport: { width, height: 800 } });
    for (const route of ROUTES) {
      await page.goto(h.policyUrl(route));
      await page.locator('#app > *').first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      const outside = await page.evaluate(() => {
        const root = document.querySelector('#app > *');
        const clipped = (el) => {
          for (let up = el.parentElement; up && up !== root; up = up.parentElement) {
            if (getComputedStyle(up).overflowX !== 'visible') return true;
          }
          return false;
        };
        return [...root.querySelectorAll('*')]
          .filter((el) => el.getClientRects().length > 0)
          .filter((el) => {
            const box = el.getBoundingClientRect();
            return box.right > window.innerWidth + 1 || box.left < -1;
          })
          .filter((el) => !clipped(el))
          .map((el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0]}`);
      });
      assert.deepEqual(outside, [], `${route} at ${width} px`);
      assert.deepEqual(await page.evaluate(() => window.__cspViolations), [], `${route}: refused by the policy`);
      if (width === 390) await screenshot(page, `narrow${route === '/' ? '-home' : route.replace(/[/?=]+/g, '-')}`);
    }
  });
}
