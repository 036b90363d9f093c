// Toasts shown at the same time, at both of their places: each stands apart from the
// others and can be read whole; when one goes, the ones after it close the gap.
// The page's clock stands still meanwhile, so that no toast times out under a test.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { freezeClock, waitForToast } from './harness.mjs';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());

// Each toast's box in the order shown, with its text and whether the middle of its
// text is the toast itself where it is drawn (not another toast over it).
function toastBoxes(page) {
  return page.locator('.message-toast').evaluateAll((toasts) =>
    toasts.map((toast) => {
      const box = toast.getBoundingClientRect();
      const line = toast.querySelector('.message-toast__line').getBoundingClientRect();
      const hit = document.elementFromPoint(line.left + line.width / 2, line.top + line.height / 2);
      return {
        text: toast.querySelector('.message-toast__line').textContent,
        top: box.top,
        bottom: box.bottom,
        left: box.left,
        right: box.right,
        readable: toast.contains(hit),
        inside: box.top >= 0 && box.left >= 0 && box.bottom <= window.innerHeight && box.right <= window.innerWidth,
      };
    }),
  );
}

async function pausedPage(viewport, route) {
  const page = await h.newPage({ viewport, clock: true });
  await page.goto(h.policyUrl(route));
  await page.locator('#app > *').first().waitFor();
  await freezeClock(page);
  return page;
}

for (const viewport of [
  { width: 390, height: 800 },
  { width: 1440, height: 900 },
]) {
  test(`two toasts at the top right at ${viewport.width} px: the later below the earlier, each readable`, async () => {
    const page = await pausedPage(viewport, '/login/signin-cn');
    // Leaving the empty phone field complains, and so does asking for a code without it.
    await page.getByRole('textbox', { name: '手机号', exact: true }).click();
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await waitForToast(page, '请输入手机号');
    const [first, second, ...more] = await toastBoxes(page);
    assert.deepEqual(more, []);
    assert.deepEqual([first.text, second.text], ['请输入正确的手机号', '请输入手机号']);
    assert.ok(second.top >= first.bottom, `the later toast (top ${second.top}) overlaps the earlier (bottom ${first.bottom})`);
    for (const toast of [first, second]) assert.deepEqual([toast.readable, toast.inside], [true, true], toast.text);
    await screenshot(page, `toasts-top-${viewport.width}`);

    await page.locator('.message-toast__close').first().click();
    await page.locator('.message-toast').nth(1).waitFor({ state: 'detached' });
    const [left] = await toastBoxes(page);
    assert.equal(left.text, '请输入手机号');
    assert.ok(Math.abs(left.top - first.top) < 1, `the remaining toast moved to ${left.top}, not ${first.top}`);
    await page.context().close();
  });
}

test('two toasts at the bottom: the latest at the edge, the earlier above it', async () => {
  const viewport = { width: 390, height: 800 };
  const page = await pausedPage(viewport, '/');
  await page.evaluate(() => {
    HTMLAnchorElement.prototype.click = () => {};
  });
  const download = page.getByRole('button', { name: '立即下载windows专业版', exact: true });
  await download.click();
  await waitForToast(page, '新版本即将上线，敬请期待...');
  const [alone] = await toastBoxes(page);
  await download.click();
  await page.locator('.message-toast').nth(1).waitFor();
  const [earlier, latest] = await toastBoxes(page);
  assert.ok(Math.abs(latest.bottom - alone.bottom) < 1, 'the latest toast takes the place at the edge');
  assert.ok(earlier.bottom <= latest.top, `the earlier toast (bottom ${earlier.bottom}) overlaps the latest (top ${latest.top})`);
  for (const toast of [earlier, latest]) assert.deepEqual([toast.readable, toast.inside], [true, true]);
  await screenshot(page, 'toasts-bottom');
  await page.context().close();
});
