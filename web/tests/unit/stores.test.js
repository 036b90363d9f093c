import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { useAppInfoStore } from '@/stores/appInfo';
import { useLoginToken } from '@/stores/loginToken';
import { useRotationStore } from '@/stores/rotation';
import { installFreshPinia } from './pinia';

beforeEach(() => {
  localStorage.clear();
  installFreshPinia();
});

describe('windowInfo store', () => {
  it('starts with the browser defaults', () => {
    const store = useAppInfoStore();
    expect(store.baseEnvInfo).toEqual({ isPackage: false, platform: 'Web', macAddress: '', arch: '' });
    expect(store.appVersion).toBe('');
    expect(store.isI18nVersion).toBe(false);
  });

  it.each([
    ['Web-Mac', 'Web-Mac'],
    ['Web-Windows', 'Web-Windows'],
    ['Desktop-Mac', 'Desktop-Mac'],
    ['Desktop-Windows', 'Desktop-Windows'],
    ['Desktop-Other', 'Desktop-Other'],
    ['macos', 'Web'],
    ['web', 'Web'],
    ['', 'Web'],
    [undefined, 'Web'],
  ])('setPlatform(%j) leaves %j', (given, expected) => {
    const store = useAppInfoStore();
    store.setPlatform(given);
    expect(store.baseEnvInfo.platform).toBe(expected);
  });

  it('keeps the last accepted platform when an unknown text follows', () => {
    const store = useAppInfoStore();
    store.setPlatform('Desktop-Mac');
    store.setPlatform('Linux');
    expect(store.baseEnvInfo.platform).toBe('Desktop-Mac');
  });
});

describe('loginToken store', () => {
  it('mirrors only the token into local storage under "loginToken"', async () => {
    const store = useLoginToken();
    await store.setLoginToken('abc');
    await nextTick();
    expect(JSON.parse(localStorage.getItem('loginToken'))).toEqual({ token: 'abc' });
    store.clearToken();
    await nextTick();
    expect(JSON.parse(localStorage.getItem('loginToken'))).toEqual({ token: '' });
  });

  it('reads the stored token back when created in a new page', () => {
    localStorage.setItem('loginToken', JSON.stringify({ token: 'kept' }));
    expect(useLoginToken().getLoginToken()).toBe('kept');
  });

  it('stores nothing under keys of the other stores', async () => {
    useAppInfoStore().setMACAddress('0E:00:00:00:00:01');
    await useLoginToken().setLoginToken('x');
    await nextTick();
    expect(Object.keys(localStorage)).toEqual(['loginToken']);
  });
});

describe('rotationStore', () => {
  it('follows the window width across 1000 pixels after resizes settle', () => {
    vi.useFakeTimers();
    try {
      window.innerWidth = 1280;
      const store = useRotationStore();
      store.init();
      expect(store.isHorizontal).toBe(true);
      window.innerWidth = 1000;
      window.dispatchEvent(new Event('resize'));
      vi.advanceTimersByTime(500);
      expect(store.isHorizontal).toBe(false);
      window.innerWidth = 1001;
      window.dispatchEvent(new Event('resize'));
      vi.advanceTimersByTime(500);
      expect(store.isHorizontal).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
