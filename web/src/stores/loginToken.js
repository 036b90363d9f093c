import { defineStore } from 'pinia';
import { tokenRefresh } from '@/api/account';

// The token the request wrapper sends; mirrored whole into local storage
// under "loginToken" as {"token": ...}.
export const useLoginToken = defineStore('loginToken', {
  state: () => ({
    token: '',
    refreshing: false,
  }),
  actions: {
    async setLoginToken(token) {
      this.token = token;
    },
    getLoginToken() {
      return this.token;
    },
    clearToken() {
      this.token = '';
    },
    async refreshToken() {
      if (this.refreshing || !this.token) return;
      this.refreshing = true;
      let answer;
      try {
        answer = await tokenRefresh();
      } finally {
        this.refreshing = false;
      }
      if (answer && answer.token) this.token = answer.token;
    },
  },
  persist: {
    key: 'loginToken',
    paths: ['token'],
  },
});
