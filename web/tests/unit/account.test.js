import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/router', () => ({ default: { replace: vi.fn() } }));

const fetchMock = vi.fn();
vi.mock('@/api/native', async (importOriginal) => ({
  ...(await importOriginal()),
  crossEnvfetch: (...args) => fetchMock(...args),
}));

import * as account from '@/api/account';
import { baseUrl, domainMap } from '@/api/domain';
import { installFreshPinia } from './pinia';

beforeEach(() => {
  localStorage.clear();
  installFreshPinia();
  fetchMock.mockReset();
  fetchMock.mockImplementation(
    async () => new Response('{"status":0}', { headers: { 'Content-Type': 'application/json' } }),
  );
});

describe('account API', () => {
  it('uses the https base of the "base-auth" key', () => {
    expect(baseUrl).toBe(domainMap['base-auth']);
    expect(baseUrl).toMatch(/^https:\/\/[^/]+$/);
  });

  const body = { phone: '13800000000', captcha_id: 'c', captcha_answer: '123456' };
  it.each([
    ['getPhoneVerifyCode', body, '/v2/auth/verify-codes/phone', body],
    ['phoneLogin', { verify_code: '1', phone: '2' }, '/v2/auth/login/using-phone', { verify_code: '1', phone: '2' }],
    [
      'emailPasswordLogin',
      { login_id: 'a', password: 'p', captcha_id: 'c', captcha_answer: 'x' },
      '/v2/auth/login/using-password',
      { login_id: 'a', password: 'p', captcha_id: 'c', captcha_answer: 'x' },
    ],
    [
      'emailPasswordReset',
      { email: 'e', verify_code: 'v', password: 'p' },
      '/v2/auth/password-reset/using-email',
      { email: 'e', verify_code: 'v', password: 'p' },
    ],
    [
      'emailSignup',
      { password: 'p', password_confirm: 'p', verify_code: 'v', email: 'e' },
      '/v2/auth/signup/using-email',
      { password: 'p', password_confirm: 'p', verify_code: 'v', email: 'e' },
    ],
    ['emailExist', { email: 'e' }, '/v2/auth/signup/email/exist', { email: 'e' }],
    ['emailCaptcha', undefined, '/v2/auth/verify-codes/captcha', undefined],
    [
      'emailCodes',
      { email: 'e', captcha_id: 'c', captcha_answer: 'a' },
      '/v2/auth/verify-codes/email',
      { email: 'e', captcha_id: 'c', captcha_answer: 'a' },
    ],
    ['tokenRefresh', undefined, '/v2/auth/login/refresh-token', undefined],
  ])('%s posts to its path', async (name, args, path, sent) => {
    await account[name](args);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(baseUrl + path);
    expect(init.method).toBe('post');
    if (sent === undefined) {
      expect(init.body).toBeUndefined();
      expect(init.headers).not.toHaveProperty('Content-Type');
    } else {
      expect(JSON.parse(init.body)).toEqual(sent);
      expect(init.headers['Content-Type']).toBe('application/json');
    }
  });

  it('exchangeToken puts the code into the query unencoded', async () => {
    await account.exchangeToken('a&b=c d');
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${baseUrl}/v2/auth/exchange-token?code=a&b=c d`);
    expect(init.method).toBe('get');
    expect(new URL(url).searchParams.get('code')).toBe('a');
  });
});
