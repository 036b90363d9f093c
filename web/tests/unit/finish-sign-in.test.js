import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, nextTick } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { createPinia, setActivePinia } from 'pinia';
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate';
import { useFinishSignIn } from '@/views/login/finish-sign-in.js';
import { useLoginToken } from '@/stores/loginToken';

// A page's setup in an app with the store library and a router that records where
// it is sent and what token was stored at that moment.
function mountPage() {
  const pinia = createPinia();
  pinia.use(piniaPluginPersistedstate);
  setActivePinia(pinia);
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { render: () => null } }] });
  const pushes = [];
  router.push = vi.fn(async (to) => {
    pushes.push({ to, storedToken: useLoginToken().token, at: Date.now() });
    throw new Error('No match for {"name":"DEV2"}');
  });
  let finishSignIn;
  const app = createApp({
    setup() {
      finishSignIn = useFinishSignIn();
      return () => null;
    },
  });
  app.use(pinia).use(router).mount(document.createElement('div'));
  return { finishSignIn, pushes, app };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: 0 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('finishing a sign-in', () => {
  it.each([
    [0, 0],
    [1000, 1000],
  ])('stores the token, then sends the page to "DEV2" after %i ms', async (delay, expectedAt) => {
    const { finishSignIn, pushes, app } = mountPage();
    await (delay ? finishSignIn('tok-1', { delay }) : finishSignIn('tok-1'));
    expect(useLoginToken().token).toBe('tok-1');
    await nextTick();
    expect(JSON.parse(localStorage.getItem('loginToken'))).toEqual({ token: 'tok-1' });

    if (delay) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(pushes).toEqual([]);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(pushes).toEqual([{ to: { name: 'DEV2' }, storedToken: 'tok-1', at: expectedAt }]);
    // The failed navigation is expected and goes no further.
    await vi.advanceTimersByTimeAsync(5000);
    expect(pushes).toHaveLength(1);
    app.unmount();
  });
});
