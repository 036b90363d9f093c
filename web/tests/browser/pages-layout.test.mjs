// Every page as a user sees it on a phone, a tablet, a desktop and a phone held
// sideways, served as the local origin serves it (with its content security policy),
// after its animations have run: the interview demo typed through for one job, the
// entrance effects played, a toast shown, the captcha dialog open. Nothing may stick
// out, be wider than its box, break a word, leave a character alone on a line or be
// cut off; nothing the page loads or applies may be refused by the policy beyond the
// account service's own requests; the landing page's background has no hard edge.
// Screenshots of each page at each size are kept.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { ACCOUNT_ORIGIN, freezeClock, waitForToast } from './harness.mjs';
import { animationsDone, backgroundStep, layoutFaults, playEntranceEffects } from './layout-checks.mjs';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());

const VIEWPORTS = [
  { width: 390, height: 800 },
  { width: 1024, height: 800 },
  { width: 1440, height: 900 },
  { width: 844, height: 390 }, // a phone held sideways
];

// The back-end job's script has six answer items.
const BACKEND_ANSWERS = 6;

// A tab click plays the job at once, whatever part of the box is in view; the page's
// clock is run ahead past the typing (about 15 s), and the demo is done when the last
// answer item has been typed and its cursor hidden.
async function playDemoThrough(page) {
  await page.locator('.demo__tab').first().click();
  await page.clock.runFor(60_000);
  await page.waitForFunction(
    (count) => {
      const items = document.querySelector('.demo__answer-items').children;
      const cursor = items[count - 1]?.querySelector('.Typewriter__cursor');
      return items.length === count && cursor?.style.display === 'none';
    },
    BACKEND_ANSWERS,
    { timeout: 120_000 },
  );
}

async function landingPage(page) {
  await page.locator('.demo__box').waitFor();
  await playDemoThrough(page);
  await playEntranceEffects(page);
  await page.evaluate(() => window.scrollTo(0, 0));
}

// Links open through a temporary anchor: record the download instead of opening a window.
async function downloadToast(page) {
  await page.evaluate(() => {
    HTMLAnchorElement.prototype.click = () => {};
  });
  await page.getByRole('button', { name: '立即下载windows专业版', exact: true }).click();
  await waitForToast(page, '新版本即将上线，敬请期待...');
}

const pressFor = (button, toast) => async (page) => {
  await page.getByRole('button', { name: button, exact: true }).click();
  await waitForToast(page, toast);
};

// The international edition: its switch in the small tools chunk turned on as a build
// with it would have it, and the store's switch set once the app runs.
async function internationalEdition(page) {
  await page.route('**/assets/tools-*.js', async (route) => {
    const response = await route.fetch();
    const text = await response.text();
    const turnedOn = text.replace(/^const (\w+)=!1/, 'const $1=!0');
    assert.notEqual(turnedOn, text, 'the edition switch is the first constant of the tools chunk');
    await route.fulfill({ response, body: turnedOn });
  });
}

async function internationalLanding(page) {
  await page.locator('#app > *').first().waitFor();
  await page.evaluate(() => {
    const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    pinia._s.get('windowInfo').isI18nVersion = true;
  });
  await page.locator('.site-footer').getByText('Contact us').waitFor();
  await landingPage(page);
}

async function captchaDialog(page) {
  await page.getByRole('button', { name: '获取验证码', exact: true }).click();
  await page.locator('.captcha-dialog__card').waitFor();
  await page.locator('.captcha-dialog__image .v-progress-circular').waitFor({ state: 'detached' });
}

const PAGES = [
  { name: 'home', route: '/', settle: landingPage, toast: downloadToast },
  { name: 'home-i18n', route: '/', before: internationalEdition, settle: internationalLanding },
  { name: 'signin-cn', route: '/login/signin-cn', toast: pressFor('登录', '请输入正确的手机号') },
  {
    name: 'captcha-dialog',
    route: '/login/signin-cn?phone=13812345678',
    settle: captchaDialog,
    accountRequests: true,
    dialog: true,
  },
  { name: 'signin', route: '/login/signin', toast: pressFor('SIGN IN', 'Please enter email address.') },
  { name: 'signup', route: '/login/signup', toast: pressFor('SIGN UP', 'Please enter email address.') },
  {
    name: 'forget-password',
    route: '/login/forget-password',
    toast: pressFor('Confirm', 'Please enter the verification code received by email.'),
  },
  { name: 'policy-TermOfUse', route: '/document/policy?type=TermOfUse' },
  { name: 'policy-PrivacyPolicy_CN', route: '/document/policy?type=PrivacyPolicy_CN' },
];

// What a page shows beyond the general rules, checked where it is open.
const PAGE_CHECKS = {
  // The e-mail row of the international hero is as wide as meant: 560 px, or the
  // hero's width where that is less. The header shows the brand's whole name.
  async 'home-i18n'(page) {
    const { row, hero } = await page.evaluate(() => {
      const heroBox = document.querySelector('.home__hero');
      const padding = parseFloat(getComputedStyle(heroBox).paddingLeft) + parseFloat(getComputedStyle(heroBox).paddingRight);
      return { row: document.querySelector('.download__email').getBoundingClientRect().width, hero: heroBox.clientWidth - padding };
    });
    const found = Math.abs(row - Math.min(560, hero)) <= 1 ? [] : [`the e-mail row is ${row} px wide in a ${hero} px hero`];
    const brand = await page.locator('.home__header .logo__title').innerText();
    if (brand !== 'Tarnwick') found.push(`the header's logo reads "${brand}"`);
    return found;
  },
  // "forgot password" sits beside the check box, not below it.
  async signin(page) {
    const checkbox = await page.locator('.signin-page__row .v-checkbox').boundingBox();
    const link = await page.locator('.signin-page__link').boundingBox();
    const beside = link.y < checkbox.y + checkbox.height && link.y + link.height > checkbox.y;
    return beside ? [] : ['"forgot password" is not beside the check box'];
  },
};

const accountRefusals = (violations) => violations.filter((v) => !v.startsWith(`connect-src ${ACCOUNT_ORIGIN}/`));

for (const viewport of VIEWPORTS) {
  const size = `${viewport.width}x${viewport.height}`;
  test(`every page at ${size}, after its animations and with a toast shown`, async () => {
    const faults = {};
    const checkboxLabels = {};
    for (const { name, route, before: prepare, settle, toast, accountRequests, dialog } of PAGES) {
      const page = await h.newPage({ viewport, clock: true });
      await prepare?.(page);
      await page.goto(h.policyUrl(route));
      await page.locator('#app > *').first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      await settle?.(page);
      await animationsDone(page);
      // Before the toast, which would stand in the picture.
      const edge = name === 'home' ? await backgroundStep(page) : null;
      if (toast) {
        // The clock stands still while the toast is looked at, so that it stays.
        await freezeClock(page);
        await toast(page);
      }
      await animationsDone(page);

      const found = [...(await page.evaluate(layoutFaults)), ...((await PAGE_CHECKS[name]?.(page)) ?? [])];
      const violations = await page.evaluate(() => window.__cspViolations);
      found.push(...(accountRequests ? accountRefusals(violations) : violations).map((v) => `refused by the policy: ${v}`));
      if (edge?.step > 10) found.push(`the background changes by ${edge.step} in one step at ${edge.x}, ${edge.y}`);
      const label = page.locator('.brand-checkbox .v-label');
      if (await label.count()) checkboxLabels[name] = await label.evaluate((el) => getComputedStyle(el).fontSize);
      found.push(...page.pageErrors.map((e) => `page error: ${e}`));
      if (found.length) faults[name] = found;
      await screenshot(page, `${name}-${size}`, { fullPage: !dialog });
      await page.context().close();
    }
    assert.deepEqual(faults, {}, `at ${size}`);
    assert.equal(new Set(Object.values(checkboxLabels)).size, 1, `check box labels: ${JSON.stringify(checkboxLabels)}`);
  });
}
