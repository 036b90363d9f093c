import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';
import { createMemoryHistory, createRouter, isNavigationFailure } from 'vue-router';
import { routes } from '@/router/routes';
import { useAppInfoStore } from '@/stores/appInfo';
import { installFreshPinia } from './pinia';

// The routes, not the pages: each view is an empty component here.
const view = vi.hoisted(() => () => ({ default: { render: () => null } }));
vi.mock('@/views/home/index.vue', view);
vi.mock('@/views/login/entry.vue', view);
vi.mock('@/views/login/signin-cn.vue', view);
vi.mock('@/views/login/signin-i18n.vue', view);
vi.mock('@/views/login/signup-i18n.vue', view);
vi.mock('@/views/login/forget-password-i18n.vue', view);
vi.mock('@/views/document/index.vue', view);
vi.mock('@/views/document/md.vue', view);

async function routerAt(location) {
  const router = createRouter({ history: createMemoryHistory(), routes });
  await router.push(location).catch(() => {});
  return router;
}

const where = (router) => ({ name: router.currentRoute.value.name, fullPath: router.currentRoute.value.fullPath });


beforeEach(() => {
  installFreshPinia();
});

afterEach(() => {
  delete window.__QUILLORA__;
});

describe('routes in a browser', () => {
  it.each([
    ['/', { name: 'Home', fullPath: '/' }],
    ['/Home', { name: 'Home', fullPath: '/Home' }],
    ['/login', { name: 'login-signin-cn', fullPath: '/login/signin-cn' }],
    ['/login?phone=13800000000&email=a', { name: 'login-signin-cn', fullPath: '/login/signin-cn' }],
    ['/login/signin', { name: 'login-signin', fullPath: '/login/signin' }],
    ['/login/signup?email=a', { name: 'login-signup', fullPath: '/login/signup?email=a' }],
    ['/login/forget-password', { name: 'login-forget-password', fullPath: '/login/forget-password' }],
    ['/document', { name: 'document-policy', fullPath: '/document/policy' }],
    ['/document/policy?type=TermOfUse', { name: 'document-policy', fullPath: '/document/policy?type=TermOfUse' }],
  ])('%s shows %j', async (location, expected) => {
    expect(where(await routerAt(location))).toEqual(expected);
  });

  it('leads "login" from one of its own children to the phone sign-in', async () => {
    const router = await routerAt('/login/forget-password');
    await router.push({ name: 'login', query: { email: 'a@b.cn' } });
    expect(where(router)).toEqual({ name: 'login-signin-cn', fullPath: '/login/signin-cn' });
  });

  it('keeps the query on the way to the e-mail sign-in in the international edition', async () => {
    useAppInfoStore().isI18nVersion = true;
    const router = await routerAt('/login?email=a%40b.cn');
    expect(where(router)).toEqual({ name: 'login-signin', fullPath: '/login/signin?email=a@b.cn' });
  });

  it('fails a navigation to "DEV2" and stays where it was', async () => {
    const router = await routerAt('/document/policy');
    await expect(async () => router.push({ name: 'DEV2' })).rejects.toThrow(/No match/);
    expect(where(router).name).toBe('document-policy');
  });
});

describe('routes inside the shell', () => {
  it.each(['/', '/Home'])('%s ends in a failed navigation to "DEV2"', async (location) => {
    window.__QUILLORA__ = { invoke: vi.fn() };
    const router = createRouter({ history: createMemoryHistory(), routes });
    const failure = await router.push(location).then(
      (result) => result,
      (error) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect(String(failure.message)).toContain('DEV2');
    expect(isNavigationFailure(failure)).toBe(true);
    expect(router.currentRoute.value.name).toBeUndefined();
  });

  it('still shows the other routes', async () => {
    window.__QUILLORA__ = { invoke: vi.fn() };
    expect(where(await routerAt('/login'))).toEqual({ name: 'login-signin-cn', fullPath: '/login/signin-cn' });
  });
});

describe('router set-up', () => {
  it('uses history mode at "/" and creates the token store before the first view', async () => {
    const pinia = installFreshPinia();
    const { default: router } = await import('@/router');
    const app = createApp({ render: () => null });
    app.use(pinia);
    app.use(router);
    await router.push('/document');
    expect(router.options.history.base).toBe('');
    expect(pinia.state.value).toHaveProperty('loginToken');
  });
});
