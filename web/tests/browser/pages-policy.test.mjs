// The policy page in a real browser: each document by its type, heading structure,
// paragraph margins, the not-found text and the back button.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());

const DOCUMENTS = [
  { type: 'PrivacyPolicy', title: ['h2', 'Tarnwick Privacy Policy'], sections: ['h3', 10] },
  { type: 'TermOfUse', title: ['h2', 'Tarnwick Terms of Use'], sections: ['h3', 17] },
  { type: 'PrivacyPolicy_CN', title: ['h1', 'Quillora 隐私协议'], sections: ['h2', 10] },
  { type: 'TermOfUse_CN', title: ['h1', 'Quillora 用户协议'], sections: ['h2', 8] },
  { type: 'BusinessTerms_CN', title: ['h1', 'Quillora 商业条款'], sections: ['h2', 13] },
];

const HEADING_MARGINS = { h1: '40px', h2: '30px', h3: '25px', h4: '20px' };

for (const { type, title, sections } of DOCUMENTS) {
  test(`"${type}" shows its document with its heading structure and spacing`, async () => {
    const page = await h.newPage();
    await page.goto(h.url(`/document/policy?type=${type}`));
    const view = page.locator('.preview-container');
    await view.locator(title[0]).first().waitFor();
    assert.equal(await view.locator(title[0]).first().innerText(), title[1]);
    assert.equal(await view.locator(sections[0]).count(), sections[1] + (title[0] === sections[0] ? 1 : 0));

    const styles = await view.evaluate((root) => {
      const margin = (el) => getComputedStyle(el).marginTop;
      const paragraphs = [...root.querySelectorAll('p')].map((p) => ({ text: p.textContent, margin: margin(p) }));
      const headings = [...root.querySelectorAll('h1, h2, h3, h4')].map((el) => ({ tag: el.tagName, margin: margin(el) }));
      return { paragraphs, headings };
    });
    for (const { text, margin } of styles.paragraphs) {
      const expected = /^[a-z]\. /.test(text) ? '10px' : '5px';
      assert.equal(margin, expected, `margin of "${text.slice(0, 30)}"`);
    }
    for (const { tag, margin } of styles.headings) assert.equal(margin, HEADING_MARGINS[tag.toLowerCase()], tag);

    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `page overflows sideways by ${overflow}px`);
    await screenshot(page, `policy-${type}`);
  });
}

test('lettered item paragraphs exist in the documents that use them', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/document/policy?type=TermOfUse'));
  await page.locator('.preview-container h2').waitFor();
  const margins = await page.locator('.preview-container p').evaluateAll((ps) =>
    ps.filter((p) => /^[a-zA-Z]\. /.test(p.textContent)).map((p) => getComputedStyle(p).marginTop),
  );
  assert.ok(margins.length >= 3);
  assert.ok(margins.every((m) => m === '10px'));
});

test('an unknown type, no type and "/document" alone show "sorry, not found doc!"', async () => {
  const page = await h.newPage();
  for (const path of ['/document/policy?type=privacypolicy', '/document/policy', '/document']) {
    await page.goto(h.url(path));
    await page.locator('.preview-container p').waitFor();
    assert.equal(await page.locator('.preview-container').innerText(), 'sorry, not found doc!', path);
    assert.equal(new URL(page.url()).pathname, '/document/policy', path);
  }
  await screenshot(page, 'policy-not-found');
});

test('the back button returns to the page that linked to the policy', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/login/signin-cn'));
  await page.getByRole('link', { name: '使用条款', exact: true }).click();
  await page.waitForURL('**/document/policy?type=TermOfUse_CN');
  await page.locator('.preview-container h1').waitFor();
  await page.locator('.policy-page__back').click();
  await page.waitForURL('**/login/signin-cn');
});

test('the footer links open the Chinese documents', async () => {
  const page = await h.newPage();
  await page.goto(h.url('/'));
  for (const [name, heading] of [
    ['商业条款', 'Quillora 商业条款'],
    ['使用条款', 'Quillora 用户协议'],
    ['隐私协议', 'Quillora 隐私协议'],
  ]) {
    await page.locator('.site-footer').getByRole('link', { name, exact: true }).click();
    await page.locator('.preview-container h1').waitFor();
    assert.equal(await page.locator('.preview-container h1').innerText(), heading);
    await page.goBack();
    await page.locator('.site-footer').waitFor();
  }
});
