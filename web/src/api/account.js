import { baseUrl } from './domain';
import { customFetch } from './request';

function post(path, data) {
  return customFetch.request(baseUrl + path, data === undefined ? { method: 'post' } : { method: 'post', data });
}

export const getPhoneVerifyCode = ({ phone, captcha_id, captcha_answer }) =>
  post('/v2/auth/verify-codes/phone', { phone, captcha_id, captcha_answer });

export const phoneLogin = ({ verify_code, phone }) => post('/v2/auth/login/using-phone', { verify_code, phone });

export const emailPasswordLogin = ({ login_id, password, captcha_id, captcha_answer }) =>
  post('/v2/auth/login/using-password', { login_id, password, captcha_id, captcha_answer });

export const emailPasswordReset = ({ email, verify_code, password }) =>
  post('/v2/auth/password-reset/using-email', { email, verify_code, password });

export const emailSignup = ({ password, password_confirm, verify_code, email }) =>
  post('/v2/auth/signup/using-email', { password, password_confirm, verify_code, email });

export const emailExist = ({ email }) => post('/v2/auth/signup/email/exist', { email });

export const emailCaptcha = () => post('/v2/auth/verify-codes/captcha');

export const emailCodes = ({ email, captcha_id, captcha_answer }) =>
  post('/v2/auth/verify-codes/email', { email, captcha_id, captcha_answer });

export const tokenRefresh = () => post('/v2/auth/login/refresh-token');

// The code goes into the query as it stands, without percent-encoding.
export function exchangeToken(code) {
  return customFetch.request(`${baseUrl}/v2/auth/exchange-token?code=${code}`, { method: 'get' });
}
