import { defineStore } from 'pinia';
import { ref } from 'vue';
import storage from 'store/dist/store.modern';
import { tokenRefresh } from '@/api/account';

export const TOKEN_LIFETIME_MS = 30 * 60 * 1000;
export const REFRESH_THRESHOLD_MS = 5 * 60 * 1000;
export const RECHECK_INTERVAL_MS = 2 * 60 * 1000;

const STORAGE_KEY = 'loginStore';

function utcClock(ms) {
  const date = new Date(Number.isFinite(ms) ? ms : 0);
  return date.toISOString().slice(11, 19);
}

// A login token with an expiry, kept in local storage under "loginStore" and
// refreshed when a periodic check finds it close to expiring.
export const usePermissionStore = defineStore('permission', () => {
  const loginFlag = ref(0);
  const loginInfo = ref({ expired: 0, token: '' });
  let refreshing = false;
  let checkTimer = null;

  function cancelCheck() {
    if (checkTimer !== null) clearTimeout(checkTimer);
    checkTimer = null;
  }

  function getCacheToken() {
    return loginInfo.value.token;
  }

  function resetPermission() {
    cancelCheck();
    loginFlag.value = 0;
    loginInfo.value = { expired: 0, token: '' };
    storage.remove(STORAGE_KEY);
  }

  function setPermission({ token } = {}) {
    if (!token) {
      resetPermission();
      return Promise.resolve();
    }
    const expired = Date.now() + TOKEN_LIFETIME_MS;
    loginFlag.value = 1;
    loginInfo.value = { expired, token };
    storage.set(STORAGE_KEY, { expired, token });
    return checkToken();
  }

  async function getPermission() {
    const stored = storage.get(STORAGE_KEY) ?? {};
    loginFlag.value = stored.token ? 1 : 0;
    loginInfo.value = stored;
    await checkToken();
  }

  async function refresh() {
    if (refreshing || !loginInfo.value.token) return;
    refreshing = true;
    let answer;
    try {
      answer = await tokenRefresh();
    } finally {
      refreshing = false;
    }
    if (answer && answer.token) await setPermission({ token: answer.token });
  }

  async function checkToken() {
    const now = Date.now();
    const { expired, token } = loginInfo.value;
    console.log('检查 token 时间： ' + utcClock(now) + '， token 过期时间：' + utcClock(expired));
    cancelCheck();
    if (!token) return;
    const remaining = (Number(expired) || 0) - now;
    if (remaining <= 0) {
      resetPermission();
    } else if (remaining <= REFRESH_THRESHOLD_MS) {
      await refresh();
    } else {
      checkTimer = setTimeout(() => {
        checkTimer = null;
        checkToken().catch((error) => console.error('token check', error));
      }, RECHECK_INTERVAL_MS);
    }
  }

  return { loginFlag, loginInfo, getCacheToken, setPermission, getPermission, resetPermission };
});
