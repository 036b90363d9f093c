import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

vi.mock('@/router', () => ({ default: { replace: vi.fn(() => Promise.resolve()) } }));

import router from '@/router';
import { CustomFetch } from '@/api/customFetch';
import { authHeaders, bodyStatus, transportStatus } from '@/api/interceptors';
import { useAppInfoStore } from '@/stores/appInfo';
import { useLoginToken } from '@/stores/loginToken';
import { installFreshPinia } from './pinia';

function jsonResponse(body, status = 200) {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });
}

// The wrapper as the page builds it, over a fetch that records its calls.
function wrapper(answer) {
  const fetchImpl = vi.fn(async () => (typeof answer === 'function' ? answer() : answer));
  const client = new CustomFetch(fetchImpl);
  client.addRequestInterceptor(authHeaders);
  client.addResponseInterceptor(transportStatus);
  client.addResponseInterceptor(bodyStatus);
  return { client, fetchImpl };
}

let errors;
beforeEach(() => {
  localStorage.clear();
  installFreshPinia();
  router.replace.mockClear();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('request headers', () => {
  it('sends empty Authorization and Mac-Address while signed out outside the shell', async () => {
    const { client, fetchImpl } = wrapper(jsonResponse({ status: 0 }));
    await client.request('https://h/x', { method: 'post' });
    const [, init] = fetchImpl.mock.calls[0];
    expect(init.headers).toEqual({ Authorization: '', 'Mac-Address': '' });
    expect(init.body).toBeUndefined();
  });

  it('sends the token unchanged and the stored MAC address beside the caller headers', async () => {
    await useLoginToken().setLoginToken('tok-1');
    useAppInfoStore().setMACAddress('0E:4F:A0:9F:C4:DA');
    const { client, fetchImpl } = wrapper(jsonResponse({ status: 0 }));
    await client.request('https://h/x', { method: 'get', headers: { 'X-Extra': '1' } });
    expect(fetchImpl.mock.calls[0][1].headers).toEqual({
      'X-Extra': '1',
      Authorization: 'tok-1',
      'Mac-Address': '0E:4F:A0:9F:C4:DA',
    });
  });

  it.each([
    ['no headers', {}, { 'Content-Type': 'application/json' }],
    ['exact Content-Type kept', { 'Content-Type': 'text/plain' }, { 'Content-Type': 'text/plain' }],
    [
      'lower-case content-type does not count',
      { 'content-type': 'text/plain' },
      { 'content-type': 'text/plain', 'Content-Type': 'application/json' },
    ],
  ])('JSON body with %s', async (_name, headers, expected) => {
    const { client, fetchImpl } = wrapper(jsonResponse({ status: 0 }));
    await client.request('https://h/x', { method: 'post', headers, data: { a: 1, b: 'x' } });
    const init = fetchImpl.mock.calls[0][1];
    expect(init.body).toBe('{"a":1,"b":"x"}');
    expect(init.headers).toMatchObject(expected);
    expect(Object.keys(init.headers).filter((k) => k.toLowerCase() === 'content-type')).toHaveLength(
      Object.keys(expected).length,
    );
    expect(init).not.toHaveProperty('data');
  });

  it('sends form data unchanged and adds no Content-Type', async () => {
    const form = new FormData();
    form.append('file', 'x');
    const { client, fetchImpl } = wrapper(jsonResponse({ status: 0 }));
    await client.request('https://h/x', { method: 'post', data: form });
    const init = fetchImpl.mock.calls[0][1];
    expect(init.body).toBe(form);
    expect(init.headers).not.toHaveProperty('Content-Type');
  });

  it('appends params in form encoding', async () => {
    const { client, fetchImpl } = wrapper(jsonResponse({}));
    await client.request('https://h/x', { params: { q: 'a b&c', n: 2 } });
    expect(fetchImpl.mock.calls[0][0]).toBe('https://h/x?q=a+b%26c&n=2');
    expect(fetchImpl.mock.calls[0][1]).not.toHaveProperty('params');
  });
});

describe('answers', () => {
  it.each([
    [401, 'Unauthorized access - perhaps redirect to login?'],
    [403, 'Access forbidden - maybe show a message to the user?'],
    [404, 'Resource not found - maybe show a 404 page?'],
    [500, 'Server error - try again later or contact support?'],
    [555, 'Server error - 555'],
    [502, 'Unhandled error - status code: 502'],
  ])('HTTP %i logs its line and rejects with "Network Request Exception"', async (status, line) => {
    const { client } = wrapper(jsonResponse({ status: 0 }, status));
    await expect(client.request('https://h/x')).rejects.toThrow(/^Network Request Exception$/);
    expect(errors).toHaveBeenCalledWith(line);
  });

  it('HTTP 401 also signs the expiring token store out', async () => {
    localStorage.setItem('loginStore', JSON.stringify({ expired: Date.now() + 60_000_000, token: 't' }));
    const { client } = wrapper(jsonResponse({}, 401));
    await expect(client.request('https://h/x')).rejects.toThrow('Network Request Exception');
    expect(localStorage.getItem('loginStore')).toBeNull();
  });

  it('HTTP 403 keeps the expiring token', async () => {
    localStorage.setItem('loginStore', JSON.stringify({ expired: 1, token: 't' }));
    const { client } = wrapper(jsonResponse({}, 403));
    await expect(client.request('https://h/x')).rejects.toThrow('Network Request Exception');
    expect(localStorage.getItem('loginStore')).not.toBeNull();
  });

  it('body status 444 clears the token and rejects with "状态异常"', async () => {
    await useLoginToken().setLoginToken('tok');
    const { client } = wrapper(jsonResponse({ status: 444, message: 'x' }));
    await expect(client.request('https://h/x')).rejects.toThrow(/^状态异常$/);
    expect(useLoginToken().token).toBe('');
    expect(errors).toHaveBeenCalledWith('Unauthorized access - perhaps redirect to login?');
    expect(router.replace).not.toHaveBeenCalled();
  });

  it('body status 445 clears the token, shows the sign-in area and still answers', async () => {
    await useLoginToken().setLoginToken('tok');
    const { client } = wrapper(jsonResponse({ status: 445, message: 'again' }));
    await expect(client.request('https://h/x')).resolves.toEqual({ status: 445, message: 'again' });
    expect(useLoginToken().token).toBe('');
    expect(router.replace).toHaveBeenCalledWith({ name: 'login' });
    await nextTick();
    expect(JSON.parse(localStorage.getItem('loginToken'))).toEqual({ token: '' });
  });

  it.each([
    ['a JSON object', jsonResponse({ status: 0, data: { token: 't' } }), { status: 0, data: { token: 't' } }],
    ['a JSON array', jsonResponse([1, 2]), [1, 2]],
    ['plain text', new Response('hello', { headers: { 'Content-Type': 'text/plain' } }), 'hello'],
    ['text without a content type', new Response('<b>x</b>'), '<b>x</b>'],
    ['JSON that does not parse', new Response('{oops', { headers: { 'Content-Type': 'application/json' } }), {}],
  ])('a successful answer with %s resolves with its body', async (_name, response, expected) => {
    const { client } = wrapper(response);
    await expect(client.request('https://h/x')).resolves.toEqual(expected);
  });

  it('a transport failure rejects with its own error and runs no response interceptor', async () => {
    const failure = new TypeError('Failed to fetch');
    const fetchImpl = vi.fn(async () => {
      throw failure;
    });
    const client = new CustomFetch(fetchImpl);
    const seen = vi.fn((_r, body) => body);
    client.addResponseInterceptor(seen);
    await expect(client.request('https://h/x')).rejects.toBe(failure);
    expect(seen).not.toHaveBeenCalled();
  });

  it('runs interceptors in the order added, each seeing the previous result', async () => {
    const client = new CustomFetch(async () => jsonResponse({ n: 1 }));
    const order = [];
    client.addRequestInterceptor(async (_url, o) => (order.push('a'), { ...o, headers: { A: '1' } }));
    client.addRequestInterceptor((_url, o) => (order.push('b'), { ...o, headers: { ...o.headers, B: '2' } }));
    client.addResponseInterceptor(async (_r, body) => ({ n: body.n + 1 }));
    client.addResponseInterceptor((_r, body) => ({ n: body.n * 10 }));
    await expect(client.request('https://h/x')).resolves.toEqual({ n: 20 });
    expect(order).toEqual(['a', 'b']);
  });
});
