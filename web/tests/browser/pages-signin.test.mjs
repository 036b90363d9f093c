// The sign-in area in a real browser against the loopback account mock.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { ACCOUNT_ORIGIN, freezeClock, requestsSettled, toasts, waitForToast } from './harness.mjs';
import { animationsDone, layoutFaults } from './layout-checks.mjs';
import { screenshot, startPagesHarness } from './pages-setup.mjs';

let h;
before(async () => (h = await startPagesHarness()));
after(async () => h.stop());
beforeEach(() => h.api.reset());

const CAPTCHA_IMAGE =
  'data:image/svg+xml;base64,' +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40"><text x="10" y="28" font-size="24">482913</text></svg>',
  ).toString('base64');

function captchaAnswers() {
  h.api.on('/v2/auth/verify-codes/captcha', { captcha_id: 'cap-1', captcha_image: CAPTCHA_IMAGE });
}

// The persisted token; nothing stored counts as signed out.
async function storedToken(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('loginToken') ?? '{}').token ?? '');
}

const field = (page, name) => page.getByRole('textbox', { name, exact: true });

// Types into the six cells of the captcha dialog's code input.
async function enterCaptcha(page, text) {
  const cells = page.locator('.captcha-dialog__code input');
  await cells.first().click();
  await page.keyboard.type(text);
}

describe('phone sign-in', () => {
  test('validates the phone number on blur and on sign-in', async () => {
    const page = await h.newPage({ clock: true });
    await page.goto(h.url('/login'));
    await page.waitForURL('**/login/signin-cn');
    await freezeClock(page);
    const phone = field(page, '手机号');
    const blurWith = async (number) => {
      await phone.fill(number);
      await field(page, '输入手机验证码').click(); // blur the phone field
    };
    const cases = [
      { phone: '12345678901', rejected: true }, // second digit 2
      { phone: '1381234567', rejected: true }, // ten digits
      { phone: '13812345678', rejected: false },
      { phone: '19912345678', rejected: false },
    ];
    for (const { phone: number, rejected } of cases) {
      await blurWith(number);
      // An accepted number is followed by a rejected one: its complaint, shown after
      // whatever the accepted number caused, must then be the only one.
      if (!rejected) await blurWith('12345678901');
      await waitForToast(page, '请输入正确的手机号');
      assert.deepEqual(await toasts(page), ['请输入正确的手机号'], `after ${number}`);
      await page.evaluate(() => document.querySelectorAll('.message-toast__close').forEach((x) => x.click()));
      await page.locator('.message-toast').waitFor({ state: 'detached' });
    }
    await screenshot(page, 'signin-cn');
  });

  test('sign-in button: phone, empty code and five-character code are refused before any request', async () => {
    const page = await h.newPage();
    await page.goto(h.url('/login/signin-cn'));
    const signIn = page.getByRole('button', { name: '登录', exact: true });
    await field(page, '手机号').fill('12812345678');
    await signIn.click();
    await waitForToast(page, '请输入正确的手机号');
    await field(page, '手机号').fill('13812345678');
    await signIn.click();
    await waitForToast(page, '请输入验证码');
    await field(page, '输入手机验证码').fill('12345');
    await signIn.click();
    await waitForToast(page, '请输入6位验证码');
    assert.equal(h.api.made('/v2/auth/login/using-phone').length, 0);
  });

  test('a successful sign-in stores the token and stays on the page (DEV2 is not a route here)', async () => {
    h.api.on('/v2/auth/login/using-phone', { status: 0, data: { token: 'tok-phone' } });
    const page = await h.newPage();
    await page.goto(h.url('/login/signin-cn?phone=13812345678'));
    assert.equal(await field(page, '手机号').inputValue(), '13812345678');
    await field(page, '输入手机验证码').fill('123456');
    await page.getByRole('button', { name: '登录', exact: true }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('loginToken') ?? '{}').token === 'tok-phone');
    const [request] = h.api.made('/v2/auth/login/using-phone');
    assert.deepEqual(request.body, { verify_code: '123456', phone: '13812345678' });
    assert.match(page.url(), /\/login\/signin-cn/);
    assert.deepEqual(page.pageErrors, []);
  });

  test('a refused sign-in shows the server message, or "Login failed" without one', async () => {
    const page = await h.newPage();
    await page.goto(h.url('/login/signin-cn?phone=13812345678'));
    await field(page, '输入手机验证码').fill('123456');
    for (const [answer, shown] of [
      [{ status: 7, message: '验证码错误' }, '验证码错误'],
      [{ status: 7 }, 'Login failed'],
    ]) {
      h.api.on('/v2/auth/login/using-phone', answer);
      await page.getByRole('button', { name: '登录', exact: true }).click();
      await waitForToast(page, shown);
    }
    assert.equal(await storedToken(page), '');
  });
});

describe('captcha dialog and resend countdown', () => {
  test('the code button needs a phone number first', async () => {
    const page = await h.newPage();
    await page.goto(h.url('/login/signin-cn'));
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await waitForToast(page, '请输入手机号');
    assert.equal(await page.locator('.captcha-dialog__card').count(), 0);
    assert.equal(h.api.made('/v2/auth/verify-codes/captcha').length, 0);
  });

  test('empty and short answers are refused; the close icon clears the dialog', async () => {
    captchaAnswers();
    const page = await h.newPage();
    await page.goto(h.url('/login/signin-cn?phone=13812345678'));
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await page.locator('.captcha-dialog__image img').waitFor();
    assert.equal(h.api.made('/v2/auth/verify-codes/captcha').length, 1);
    assert.equal(h.api.made('/v2/auth/verify-codes/captcha')[0].body, null, 'the captcha request has no body');
    await animationsDone(page); // the dialog fades in
    await screenshot(page, 'captcha-dialog');

    const confirm = page.getByRole('button', { name: '确认', exact: true });
    await confirm.click();
    await waitForToast(page, '请输入图片中的数字。');
    await enterCaptcha(page, '48291');
    await confirm.click();
    await waitForToast(page, '请输入六位验证码。');
    assert.equal(h.api.made('/v2/auth/verify-codes/phone').length, 0);

    await page.locator('.captcha-dialog__close').click();
    await page.locator('.captcha-dialog__card').waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await page.locator('.captcha-dialog__image img').waitFor();
    const cells = await page.locator('.captcha-dialog__code input').evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(cells.join(''), '', 'reopening starts with an empty answer');
  });

  test('a sent code starts the 60-second countdown; it ticks each second and gives the button back', async () => {
    captchaAnswers();
    h.api.on('/v2/auth/verify-codes/phone', { status: 0 });
    const page = await h.newPage({ clock: true });
    await page.goto(h.url('/login/signin-cn?phone=13812345678'));
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await page.locator('.captcha-dialog__image img').waitFor();
    await enterCaptcha(page, '482913');
    // The clock stands still from before the send, so the count cannot have moved on
    // however long the page takes.
    await freezeClock(page);
    await page.getByRole('button', { name: '确认', exact: true }).click();
    await waitForToast(page, 'Send successfully.');
    const count = page.locator('.confirm-input__count');
    await count.waitFor();
    assert.equal(await count.innerText(), '60s');
    assert.deepEqual(h.api.made('/v2/auth/verify-codes/phone')[0].body, {
      phone: '13812345678',
      captcha_id: 'cap-1',
      captcha_answer: '482913',
    });

    await page.clock.runFor(1000);
    assert.equal(await count.innerText(), '59s');
    await page.locator('.captcha-dialog__card').waitFor({ state: 'hidden' });
    await page.clock.runFor(57_000);
    assert.equal(await count.innerText(), '2s');
    await page.clock.runFor(2000);
    await page.getByRole('button', { name: '获取验证码', exact: true }).waitFor();
    assert.equal(await count.count(), 0);
  });

  test('a failed send shows "Send failed.", keeps the dialog open and starts no countdown', async () => {
    captchaAnswers();
    h.api.on('/v2/auth/verify-codes/phone', { status: 3 });
    const page = await h.newPage({ clock: true });
    await page.goto(h.url('/login/signin-cn?phone=13812345678'));
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await page.locator('.captcha-dialog__image img').waitFor();
    await enterCaptcha(page, '482913');
    await page.getByRole('button', { name: '确认', exact: true }).click();
    await waitForToast(page, 'Send failed.');
    await freezeClock(page);
    await page.clock.runFor(1000);
    assert.equal(await page.locator('.confirm-input__count').count(), 0);
    assert.ok(await page.locator('.captcha-dialog__card').isVisible());
  });
});

describe('e-mail pages', () => {
  test('entering the sign-in area clears a stored login token', async () => {
    const page = await h.newPage();
    await page.goto(h.url('/document/policy'));
    await page.evaluate(() => localStorage.setItem('loginToken', JSON.stringify({ token: 'old-token' })));
    await page.goto(h.url('/login/signin'));
    await page.getByRole('button', { name: 'SIGN IN', exact: true }).waitFor();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('loginToken')).token === '');
  });

  test('e-mail sign-in: address checks, unregistered address, then the captcha and the token', async () => {
    captchaAnswers();
    const page = await h.newPage();
    await page.goto(h.url('/login/signin?email=ann@example.com'));
    assert.equal(await field(page, 'Email').inputValue(), 'ann@example.com');
    await screenshot(page, 'signin-i18n');
    const signIn = page.getByRole('button', { name: 'SIGN IN', exact: true });

    await field(page, 'Email').fill('');
    await signIn.click();
    await waitForToast(page, 'Please enter email address.');
    await field(page, 'Email').fill('ann.lee@example.com'); // "." before the at sign
    await signIn.click();
    await waitForToast(page, 'Email address is invalid.');
    assert.equal(h.api.made('/v2/auth/signup/email/exist').length, 0);

    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: false } });
    await field(page, 'Email').fill('ann@example.com');
    await signIn.click();
    await waitForToast(page, 'Email has not been registered yet.');

    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: true } });
    await signIn.click();
    await waitForToast(page, 'Please enter password.');

    await field(page, 'Password').fill('secret-1');
    h.api.on('/v2/auth/login/using-password', { status: 9, message: 'Wrong password' });
    await signIn.click();
    await page.locator('.captcha-dialog__image img').waitFor();
    await enterCaptcha(page, '482913');
    await page.getByRole('button', { name: '确认', exact: true }).click();
    await waitForToast(page, 'Wrong password');
    assert.ok(await page.locator('.captcha-dialog__card').isVisible(), 'a refused sign-in keeps the dialog');

    h.api.on('/v2/auth/login/using-password', { status: 0, data: { token: 'tok-mail' } });
    await page.getByRole('button', { name: '确认', exact: true }).click();
    await page.locator('.captcha-dialog__card').waitFor({ state: 'hidden' });
    assert.equal(await storedToken(page), 'tok-mail');
    assert.deepEqual(h.api.made('/v2/auth/login/using-password').at(-1).body, {
      login_id: 'ann@example.com',
      password: 'secret-1',
      captcha_id: 'cap-1',
      captcha_answer: '482913',
    });
  });

  test('the code from the Google sign-in is exchanged as it stands; a refused code shows nothing', async () => {
    h.api.on('/v2/auth/exchange-token', { status: 0, data: { token: 'tok-google' } });
    const page = await h.newPage();
    await page.goto(h.url('/login/signin?code=g-123'));
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('loginToken') ?? '{}').token === 'tok-google');
    const [exchange] = h.api.made('/v2/auth/exchange-token');
    assert.equal(exchange.method, 'GET');
    assert.equal(exchange.query, '?code=g-123');
    assert.match(page.url(), /\/login\/signin\?code=g-123$/);

    h.api.on('/v2/auth/exchange-token', { status: 5, message: 'expired' });
    const second = await h.newPage();
    await second.goto(h.url('/login/signin?code=bad'));
    await second.getByRole('button', { name: 'SIGN IN', exact: true }).waitFor();
    await second.waitForFunction(() => !document.querySelector('.signin-page__submit .v-btn__loader'));
    assert.equal(h.api.made('/v2/auth/exchange-token').length, 2);
    assert.deepEqual(await toasts(second), []);
    assert.equal(await storedToken(second), '');
  });

  test('the Google button sends the whole page to the product API with the callback path', async () => {
    const page = await h.newPage();
    let target = null;
    await page.context().route('https://**/v2/auth/login/using-google**', async (route) => {
      target = route.request().url();
      await route.fulfill({ status: 200, body: 'ok' });
    });
    await page.goto(h.url('/login/signin'));
    await page.getByRole('button', { name: 'Sign up with Google', exact: true }).click();
    await page.waitForURL('**/using-google**');
    assert.match(target, /\/v2\/auth\/login\/using-google\?callback_path=%2Flogin%2Fsignin$/);
  });

  test('sign-up with a registered e-mail says so and sends no sign-up request', async () => {
    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: true } });
    const page = await h.newPage();
    await page.goto(h.url('/login/signup?email=taken@example.com'));
    await screenshot(page, 'signup-i18n');
    await field(page, 'Password').fill('pw-1');
    await field(page, 'Confirm password').fill('pw-1');
    await field(page, 'Enter the email verification code').fill('123456');
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Email has been registered yet.');
    assert.equal(h.api.made('/v2/auth/signup/using-email').length, 0);
  });

  test('sign-up stores the token after a successful request', async () => {
    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: false } });
    h.api.on('/v2/auth/signup/using-email', { status: 0, data: { token: 'tok-new' } });
    const page = await h.newPage();
    await page.goto(h.url('/login/signup'));
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Please enter email address.');
    await field(page, 'Email').fill('new@example.com');
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Please enter password.');
    await field(page, 'Password').fill('pw-1');
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Please enter confirm password.');
    await field(page, 'Confirm password').fill('pw-2');
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Please enter the verification code received by email.');
    await field(page, 'Enter the email verification code').fill('654321');
    await page.getByRole('button', { name: 'SIGN UP', exact: true }).click();
    await waitForToast(page, 'Sign up successed');
    assert.equal(await storedToken(page), 'tok-new');
    assert.deepEqual(h.api.made('/v2/auth/signup/using-email')[0].body, {
      password: 'pw-1',
      password_confirm: 'pw-2',
      verify_code: '654321',
      email: 'new@example.com',
    });
  });

  test('password reset with different passwords says so and sends nothing', async () => {
    const page = await h.newPage();
    await page.goto(h.url('/login/forget-password?email=ann@example.com'));
    await screenshot(page, 'forget-password-i18n');
    await field(page, 'Enter the email verification code').fill('123456');
    await field(page, 'Password').fill('pw-1');
    await field(page, 'Confirm password').fill('pw-2');
    await page.getByRole('button', { name: 'Confirm', exact: true }).click();
    await waitForToast(page, 'Two passwords are inconsistent.');
    assert.equal(h.api.made('/v2/auth/password-reset/using-email').length, 0);
  });

  test('password reset: the code button needs a verified address; a reset leads back to the sign-in', async () => {
    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: false } });
    captchaAnswers();
    const page = await h.newPage();
    await page.goto(h.url('/login/forget-password?email=ann@example.com'));
    await page.getByRole('button', { name: 'Obtain', exact: true }).click();
    await waitForToast(page, 'Email address is invalid.');
    assert.equal(h.api.made('/v2/auth/verify-codes/captcha').length, 0);

    h.api.on('/v2/auth/signup/email/exist', { status: 0, data: { exist: true } });
    await field(page, 'Email').focus();
    await field(page, 'Password').focus(); // blur checks the address
    await requestsSettled(page, 1);
    assert.deepEqual(h.api.made('/v2/auth/signup/email/exist')[0].body, { email: 'ann@example.com' });
    // Verified: the code button now opens the captcha dialog.
    await page.getByRole('button', { name: 'Obtain', exact: true }).click();
    await page.locator('.captcha-dialog__image img').waitFor();
    await page.locator('.captcha-dialog__close').click();
    await page.locator('.captcha-dialog__card').waitFor({ state: 'hidden' });
    await field(page, 'Enter the email verification code').fill('123456');
    await field(page, 'Password').fill('pw-1');
    await field(page, 'Confirm password').fill('pw-1');
    h.api.on('/v2/auth/password-reset/using-email', { status: 0 });
    await page.getByRole('button', { name: 'Confirm', exact: true }).click();
    await waitForToast(page, 'Password reset successful');
    assert.deepEqual(h.api.made('/v2/auth/password-reset/using-email')[0].body, {
      email: 'ann@example.com',
      verify_code: '123456',
      password: 'pw-1',
    });
    // The Chinese edition's "/login" leads on to the phone sign-in without the query.
    await page.waitForURL('**/login/signin-cn');
  });
});

// As the program serves the sign-in area, under its local origin's policy: the policy
// admits no request to the account service, so every one of them fails in the page
// the way a refused request does. The user sees what the pages say for a failed
// request, and nothing is left half-drawn: no spinner, no loading button.
describe('under the local origin policy, where the account service is refused', () => {
  const refusals = (page) => page.evaluate(() => window.__cspViolations);
  const accountPaths = (violations) => violations.map((v) => v.replace(`connect-src ${ACCOUNT_ORIGIN}`, ''));
  const loading = (page) => page.locator('.v-btn--loading').count();

  test('phone sign-in: the captcha dialog stays empty and silent; signing in says "Login failed"', async () => {
    const page = await h.newPage();
    await page.goto(h.policyUrl('/login/signin-cn?phone=13812345678'));
    await page.getByRole('button', { name: '获取验证码', exact: true }).click();
    await requestsSettled(page, 1);
    await page.locator('.captcha-dialog__card').waitFor();
    await animationsDone(page);
    const box = await page.locator('.captcha-dialog__image').evaluate((el) => ({
      spinner: el.querySelector('.v-progress-circular') !== null,
      picture: el.querySelector('img') !== null,
      height: el.getBoundingClientRect().height,
    }));
    assert.deepEqual({ ...box, height: box.height > 40 }, { spinner: false, picture: false, height: true });
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await page.evaluate(layoutFaults), []);
    await screenshot(page, 'policy-captcha-refused');

    // An answer sent on: the code request is refused as well; the dialog stays as it was.
    await enterCaptcha(page, '482913');
    await page.getByRole('button', { name: '确认', exact: true }).click();
    await requestsSettled(page, 2);
    assert.ok(await page.locator('.captcha-dialog__card').isVisible());
    assert.deepEqual(await toasts(page), []);
    assert.equal(await page.locator('.confirm-input__count').count(), 0, 'no countdown');
    assert.equal(await loading(page), 0);

    await page.locator('.captcha-dialog__close').click();
    await page.locator('.captcha-dialog__card').waitFor({ state: 'hidden' });
    await field(page, '输入手机验证码').fill('123456');
    await page.getByRole('button', { name: '登录', exact: true }).click();
    await requestsSettled(page, 3);
    assert.deepEqual(await toasts(page), ['Login failed']);
    assert.equal(await loading(page), 0);
    assert.equal(await storedToken(page), '');
    await animationsDone(page);
    await screenshot(page, 'policy-login-failed');
    assert.deepEqual(accountPaths(await refusals(page)), [
      '/v2/auth/verify-codes/captcha',
      '/v2/auth/verify-codes/phone',
      '/v2/auth/login/using-phone',
    ]);
    assert.deepEqual(page.pageErrors, []);
  });

  test('e-mail pages: the checks that fail say what the pages say, the others stop silently', async () => {
    const page = await h.newPage();
    // Sign-in: the registration check fails, and SIGN IN stops without a word.
    await page.goto(h.policyUrl('/login/signin?email=ann@example.com'));
    await page.getByRole('button', { name: 'SIGN IN', exact: true }).click();
    await requestsSettled(page, 1);
    assert.deepEqual(await toasts(page), []);
    assert.equal(await loading(page), 0);

    // Sign-up: the check on leaving the e-mail field says the address is invalid.
    await page.goto(h.policyUrl('/login/signup?email=new@example.com'));
    await field(page, 'Email').focus();
    await field(page, 'Password').focus();
    await requestsSettled(page, 1);
    assert.deepEqual(await toasts(page), ['Email address is invalid.']);

    // Reset: a refused request counts as no answer.
    await page.goto(h.policyUrl('/login/forget-password'));
    await field(page, 'Enter the email verification code').fill('123456');
    await field(page, 'Password').fill('pw-1');
    await field(page, 'Confirm password').fill('pw-1');
    await page.getByRole('button', { name: 'Confirm', exact: true }).click();
    await requestsSettled(page, 1);
    assert.deepEqual(await toasts(page), ['Password reset failed']);
    assert.equal(await loading(page), 0);
    await animationsDone(page);
    await screenshot(page, 'policy-reset-failed');
    assert.deepEqual(page.pageErrors, []);
  });
});
