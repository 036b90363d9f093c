// The landing page in a real browser: the interview demo, the download action, the
// carousel, the entrance effects, the pictures and the logo.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { ACCOUNT_ORIGIN, freezeClock, toasts, waitForToast } from './harness.mjs';
import { animationsDone, playEntranceEffects } from './layout-checks.mjs';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());
beforeEach(() => h.api.reset());

const BACKEND_Q1 = '你好，先简单介绍一下你最近做的 Java 项目吧。';
const FRONTEND_Q1 = '你好，请介绍一下你在响应式布局方面的经验。';

const question1 = (page) => page.locator('.demo__question1 .Typewriter__wrapper');

// Counts in the page how often question 1 was emptied after holding text: each new play does that.
async function countReplays(page) {
  await page.evaluate(() => {
    window.__replays = 0;
    let hadText = false;
    const target = document.querySelector('.demo__question1');
    new MutationObserver(() => {
      const text = target.textContent.replace('|', '');
      if (hadText && text === '') window.__replays++;
      hadText = text !== '';
    }).observe(target, { childList: true, subtree: true, characterData: true });
  });
}

test('the demo plays the back-end script once when scrolled into view, not again on return', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  await page.locator('.demo__box').waitFor();
  assert.equal(await page.locator('.demo__question1').innerText(), '', 'nothing plays before the box is seen');
  await countReplays(page);

  await page.locator('.demo__box').scrollIntoViewIfNeeded();
  await page.waitForFunction((q) => document.querySelector('.demo__question1').textContent.includes(q), BACKEND_Q1);
  await page.locator('.demo__question2').waitFor();
  // The Java sample is typed as highlighted markup; the items before it keep their text.
  await page.locator('.demo__answer-items pre.demo__code .hljs-keyword').first().waitFor({ timeout: 20_000 });
  assert.match(await page.locator('.demo__answer-items .demo__text').first().innerText(), /分治思想/);
  // Once the answers outgrow the column it follows the newest line.
  await page.waitForFunction(() => {
    const column = document.querySelector('.demo__answer-items');
    return column.scrollHeight > column.clientHeight + 40;
  }, null, { timeout: 20_000 });
  const gapBelow = await page.locator('.demo__answer-items').evaluate((c) => c.scrollHeight - c.clientHeight - c.scrollTop);
  assert.ok(gapBelow <= 2, `answer column ${gapBelow}px above its bottom`);

  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.locator('.demo__box').scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.evaluate(() => window.__replays), 0);
  assert.match(await question1(page).innerText(), /Java 项目/);
});

test('a tab click clears the columns and starts the new type at once', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  await page.locator('.demo__box').scrollIntoViewIfNeeded();
  await page.locator('.demo__answer-items .demo__text').first().waitFor({ timeout: 20_000 });

  // Click and look within the same frame: question 1 starts again after a 100 ms pause.
  const rightAfter = await page.evaluate(async () => {
    document.querySelector('.demo__tab[data-type="frontendEngineer"]').click();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return {
      current: document.querySelector('.demo__tab--current').dataset.type,
      question1: document.querySelector('.demo__question1').textContent.replace('|', ''),
      question2Shown: getComputedStyle(document.querySelector('.demo__question2')).display !== 'none',
      answers: document.querySelector('.demo__answer-items').children.length,
    };
  });
  assert.deepEqual(rightAfter, { current: 'frontendEngineer', question1: '', question2Shown: false, answers: 0 });
  await page.waitForFunction((q) => document.querySelector('.demo__question1').textContent.includes(q), FRONTEND_Q1);
  await page.locator('.demo__answer-items pre.demo__code [class^="hljs-"]').first().waitFor({ timeout: 20_000 });
});

test('a tab clicked before the box was seen plays at once', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  await page.locator('.demo__tab[data-type="seniorFinancialAccountant"]').click();
  await page.waitForFunction(() => document.querySelector('.demo__question1').textContent.includes('月末结账'));
});

test('the download action shows its toast at once and opens the archive one second later, each click', async () => {
  const page = await h.newPage({ clock: true });
  const opened = [];
  let onOpen = () => {};
  const nextOpen = () => new Promise((resolve) => (onOpen = resolve));
  await page.context().route(`${ACCOUNT_ORIGIN}/download/**`, async (route) => {
    opened.push(route.request().url());
    onOpen();
    await route.fulfill({ status: 204 });
  });
  await page.goto(h.url('/'));
  const download = page.getByRole('button', { name: '立即下载windows专业版', exact: true });
  await download.waitFor();
  await freezeClock(page);

  await download.click();
  await waitForToast(page, '新版本即将上线，敬请期待...');
  assert.ok(await page.locator('.message-toast--bottom').isVisible(), 'the toast sits at the bottom');
  await page.clock.runFor(900);
  assert.deepEqual(opened, [], 'nothing opens before a second has passed');
  let opening = nextOpen();
  await page.clock.runFor(200);
  await opening;
  await download.click();
  opening = nextOpen();
  await page.clock.runFor(1100);
  await opening;
  assert.equal(opened.length, 2);
  assert.equal(opened[0], `${ACCOUNT_ORIGIN}/download/quillora-1.3.8-setup.zip`);
});

test('every picture and the demo video load; each section renders without overflow', async () => {
  const page = await h.newPage();
  const failed = [];
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(response.url());
  });
  await page.goto(h.url('/Home'));
  await page.locator('.demo__box').waitFor();
  // Bring every block with an entrance effect into view, then wait for the images.
  await playEntranceEffects(page);
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  const broken = await page.evaluate(() =>
    [...document.images].filter((img) => img.naturalWidth === 0).map((img) => img.getAttribute('src')),
  );
  assert.deepEqual(broken, []);
  assert.deepEqual(failed, []);
  const video = await page.evaluate(async () => {
    const v = document.querySelector('.demo__video');
    if (v.readyState < 2) await new Promise((r) => v.addEventListener('loadeddata', r, { once: true }));
    return { width: v.videoWidth, loop: v.loop, muted: v.muted, inline: v.playsInline };
  });
  assert.deepEqual(video, { width: 640, loop: true, muted: true, inline: true });

  assert.equal(await page.locator('.features').evaluate((el) => el.classList.contains('in-screen')), true);
  assert.equal(await page.locator('.guide__card.in-screen').count(), 5);
  assert.equal(await page.locator('img[src^="/images/guide/cn/instructionsBg"]').count(), 5);

  // No text box wider than its section, and the page itself does not scroll sideways.
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page overflows sideways by ${overflow}px`);
  await page.evaluate(() => window.scrollTo(0, 0));
  await animationsDone(page);
  await screenshot(page, 'home');
  assert.deepEqual(page.pageErrors, []);
});

test('the carousel shows the seven items three times, centres the active card and pauses under the mouse', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  const slides = page.locator('.problems__card');
  await page.locator('.problems__card.actived').waitFor();
  assert.equal(await slides.count(), 21);
  assert.equal(await page.locator('.problems__card.actived').count(), 1);
  assert.equal(await page.locator('.problems__card.unActived').count(), 20);
  // Layout boxes, not the scaled ones: the cards beside the active one are drawn smaller.
  const gap = await page.evaluate(() => {
    const active = document.querySelector('.problems__card.actived');
    const next = active.nextElementSibling;
    return next.offsetLeft - (active.offsetLeft + active.offsetWidth);
  });
  assert.ok(Math.abs(gap - 19) < 1.5, `cards ${gap}px apart`);
  const activeText = () => page.locator('.problems__card.actived .problems__text').innerText();
  const first = await activeText();
  await page.waitForFunction((t) => document.querySelector('.problems__card.actived .problems__text').textContent !== t, first, {
    timeout: 5000,
  });

  // Under the mouse the carousel holds still: once the running slide has settled, the
  // active card stays centred and stays the same.
  await page.locator('.problems__swiper').hover();
  await page.waitForFunction(() => {
    const left = document.querySelector('.problems__card.actived').getBoundingClientRect().left;
    const settled = window.__lastLeft === left;
    window.__lastLeft = left;
    return settled;
  }, null, { polling: 100 });
  const centre = await page.evaluate(() => {
    const r = document.querySelector('.problems__card.actived').getBoundingClientRect();
    const box = document.querySelector('.problems__swiper').getBoundingClientRect();
    return r.left + r.width / 2 - (box.left + box.width / 2);
  });
  assert.ok(Math.abs(centre) < 2, `active card ${centre}px off centre`);
  const held = await activeText();
  await page.waitForTimeout(3000);
  assert.equal(await activeText(), held, 'no advance while the mouse is over the carousel');
});

test('the logo title leads home in a browser', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/document/policy?type=TermOfUse'));
  await page.locator('.logo__title').click();
  await page.waitForURL((url) => url.pathname === '/');
  await page.locator('.demo__box').waitFor();
});

test('header buttons lead to the phone sign-in; the guide button opens the user guide', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  for (const name of ['立即登录', '免费注册']) {
    await page.getByRole('link', { name, exact: true }).first().click();
    await page.waitForURL('**/login/signin-cn');
    await page.goBack();
    await page.locator('.demo__box').waitFor();
  }
  await page.context().route('https://help.quillora.ai/**', (route) => route.fulfill({ status: 200, body: 'guide' }));
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: '使用教程', exact: true }).click(),
  ]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), 'https://help.quillora.ai/guide');
  assert.deepEqual(await toasts(page), []);
});

test('inside the shell the logo title opens the product web site through the shell', async () => {
  const page = await h.newPage({
    shell: {
      platform: 'macos',
      answers: { 'plugin:app-func|get_mac_address': 'aa:bb:cc:dd:ee:ff', 'plugin:app|version': '1.3.8', 'plugin:shell|open': null },
    },
  });
  await page.goto(h.url('/document/policy?type=TermOfUse'));
  await page.locator('.preview-container h2').waitFor();
  await page.locator('.logo__title').click();
  await page.waitForFunction(() => window.__shellCalls.some((call) => call.cmd === 'plugin:shell|open'));
  const opened = await page.evaluate(() => window.__shellCalls.filter((call) => call.cmd === 'plugin:shell|open'));
  assert.deepEqual(opened, [{ cmd: 'plugin:shell|open', args: { path: 'https://app.quillora.ai/' } }]);
  assert.equal(new URL(page.url()).pathname, '/document/policy', 'the page itself stays');
});

test('with the international edition switch on, the footer shows the English columns', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  await page.locator('.site-footer').waitFor();
  assert.ok(await page.locator('.site-footer').getByText('联系我们').isVisible());
  await page.evaluate(() => {
    const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    pinia._s.get('windowInfo').isI18nVersion = true;
  });
  const footer = page.locator('.site-footer');
  await footer.getByText('Contact us').waitFor();
  for (const text of ['Download Winodws Professional Edition', 'Download Mac OS Professional Edition', 'Use web speed version', 'Business clause'])
    assert.ok(await footer.getByText(text, { exact: true }).isVisible(), text);
  await footer.getByRole('link', { name: 'Privacy agreement', exact: true }).click();
  await page.locator('.preview-container h2').waitFor();
  assert.equal(await page.locator('.preview-container h2').first().innerText(), 'Tarnwick Privacy Policy');
  assert.equal(await page.locator('.logo__title').innerText(), 'Tarnwick');
});
