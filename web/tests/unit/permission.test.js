import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/router', () => ({ default: { replace: vi.fn() } }));

const fetchMock = vi.fn();
vi.mock('@/api/native', async (importOriginal) => ({
  ...(await importOriginal()),
  crossEnvfetch: (...args) => fetchMock(...args),
}));

import { useLoginToken } from '@/stores/loginToken';
import { usePermissionStore } from '@/stores/permission';
import { installFreshPinia } from './pinia';

const MIN = 60 * 1000;
const T = Date.UTC(2026, 0, 5, 10, 0, 0);

const refreshCalls = () => fetchMock.mock.calls.filter(([url]) => url.endsWith('/v2/auth/login/refresh-token'));
// jsdom announces every local-storage change from a zero-delay timer; let
// those run so that only timers with a real delay are counted.
async function pendingTimers() {
  await vi.advanceTimersByTimeAsync(0);
  return vi.getTimerCount();
}
const stored = () => JSON.parse(localStorage.getItem('loginStore'));

function answer(body, status = 200) {
  fetchMock.mockImplementation(
    async () => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }),
  );
}

let logs;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
  localStorage.clear();
  installFreshPinia();
  fetchMock.mockReset();
  answer({ token: 'renewed' });
  logs = vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  // Checks that earlier tests left pending must not fire in later ones.
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('token schedule after setPermission', () => {
  it('refreshes exactly once, between T+25 and T+27 minutes', async () => {
    const store = usePermissionStore();
    await store.setPermission({ token: 'first' });
    expect(stored()).toEqual({ expired: T + 30 * MIN, token: 'first' });
    expect(store.loginFlag).toBe(1);

    await vi.advanceTimersByTimeAsync(25 * MIN - 1);
    expect(refreshCalls()).toHaveLength(0);

    await vi.advanceTimersByTimeAsync(2 * MIN + 1);
    expect(refreshCalls()).toHaveLength(1);
    // The check that refreshed ran at T+26 minutes.
    expect(stored()).toEqual({ expired: T + 26 * MIN + 30 * MIN, token: 'renewed' });
    expect(store.getCacheToken()).toBe('renewed');

    // The renewed token starts its own 30-minute schedule.
    await vi.advanceTimersByTimeAsync(24 * MIN);
    expect(refreshCalls()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2 * MIN);
    expect(refreshCalls()).toHaveLength(2);
  });

  it('keeps one pending check however often the token is set', async () => {
    const store = usePermissionStore();
    await store.setPermission({ token: 'a' });
    await store.setPermission({ token: 'b' });
    await store.setPermission({ token: 'c' });
    expect(await pendingTimers()).toBe(1);
  });

  it('an answer without a token leaves the store as it was and stops checking', async () => {
    answer({ status: 0 });
    const store = usePermissionStore();
    await store.setPermission({ token: 'first' });
    await vi.advanceTimersByTimeAsync(27 * MIN);
    expect(refreshCalls()).toHaveLength(1);
    expect(stored()).toEqual({ expired: T + 30 * MIN, token: 'first' });
    expect(await pendingTimers()).toBe(0);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(refreshCalls()).toHaveLength(1);
  });

  it('a failed refresh ends the check with its error and starts no timer', async () => {
    answer({}, 500);
    const store = usePermissionStore();
    await store.setPermission({ token: 'first' });
    await store.getPermission(); // re-arms the 2-minute timer from the stored entry
    vi.setSystemTime(T + 26 * MIN);
    await expect(store.getPermission()).rejects.toThrow('Network Request Exception');
    expect(await pendingTimers()).toBe(0);
    expect(stored().token).toBe('first');
  });

  it('an empty token signs out', async () => {
    const store = usePermissionStore();
    await store.setPermission({ token: 'first' });
    await store.setPermission({ token: '' });
    expect(store.loginFlag).toBe(0);
    expect(store.loginInfo).toEqual({ expired: 0, token: '' });
    expect(localStorage.getItem('loginStore')).toBeNull();
    expect(await pendingTimers()).toBe(0);
  });

  it('logs each check with both times in UTC', async () => {
    await usePermissionStore().setPermission({ token: 'first' });
    expect(logs).toHaveBeenCalledWith('检查 token 时间： 10:00:00， token 过期时间：10:30:00');
  });
});

describe('getPermission at start-up', () => {
  it.each([
    ['no stored entry', null],
    ['an entry without a token', { expired: T + 20 * MIN, token: '' }],
  ])('with %s sends nothing, starts no timer and stays signed out', async (_name, entry) => {
    if (entry) localStorage.setItem('loginStore', JSON.stringify(entry));
    const store = usePermissionStore();
    await store.getPermission();
    expect(store.loginFlag).toBe(0);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(await pendingTimers()).toBe(0);
  });

  it('drops an expired entry without a request', async () => {
    localStorage.setItem('loginStore', JSON.stringify({ expired: T - 1, token: 'old' }));
    const store = usePermissionStore();
    await store.getPermission();
    expect(localStorage.getItem('loginStore')).toBeNull();
    expect(store.loginFlag).toBe(0);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('refreshes an entry close to expiry before it resolves', async () => {
    localStorage.setItem('loginStore', JSON.stringify({ expired: T + 4 * MIN, token: 'old' }));
    const store = usePermissionStore();
    await store.getPermission();
    expect(refreshCalls()).toHaveLength(1);
    expect(refreshCalls()[0][1].headers).toMatchObject({ Authorization: '' });
    expect(stored()).toEqual({ expired: T + 30 * MIN, token: 'renewed' });
    expect(store.loginFlag).toBe(1);
  });

  it('keeps a fresh entry and checks it again two minutes later', async () => {
    localStorage.setItem('loginStore', JSON.stringify({ expired: T + 20 * MIN, token: 'kept' }));
    const store = usePermissionStore();
    await store.getPermission();
    expect(store.loginFlag).toBe(1);
    expect(await pendingTimers()).toBe(1);
    logs.mockClear();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    expect(logs).toHaveBeenCalledTimes(1);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends one refresh when two checks find the token close to expiry at once', async () => {
    let release;
    fetchMock.mockImplementation(
      () =>
        new Promise((resolve) => {
          release = () => resolve(new Response('{"token":"n"}', { headers: { 'Content-Type': 'application/json' } }));
        }),
    );
    localStorage.setItem('loginStore', JSON.stringify({ expired: T + 4 * MIN, token: 'old' }));
    const store = usePermissionStore();
    const first = store.getPermission();
    const second = store.getPermission();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await Promise.all([first, second]);
    expect(refreshCalls()).toHaveLength(1);
  });
});

describe('loginToken refreshToken', () => {
  it('does nothing without a token', async () => {
    await useLoginToken().refreshToken();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('stores the answer\'s top-level token, sending the current one', async () => {
    const store = useLoginToken();
    await store.setLoginToken('current');
    await store.refreshToken();
    expect(refreshCalls()).toHaveLength(1);
    expect(refreshCalls()[0][1].headers.Authorization).toBe('current');
    expect(store.token).toBe('renewed');
  });

  it('keeps the token when the answer has none, and sends one request for overlapping calls', async () => {
    answer({ status: 0, data: { token: 'nested-is-ignored' } });
    const store = useLoginToken();
    await store.setLoginToken('current');
    await Promise.all([store.refreshToken(), store.refreshToken()]);
    expect(refreshCalls()).toHaveLength(1);
    expect(store.token).toBe('current');
  });

  it('clears its refreshing flag after a failure so that a later refresh runs', async () => {
    answer({}, 500);
    const store = useLoginToken();
    await store.setLoginToken('current');
    await expect(store.refreshToken()).rejects.toThrow('Network Request Exception');
    answer({ token: 'later' });
    await store.refreshToken();
    expect(store.token).toBe('later');
  });
});
