import { defineStore } from 'pinia';
import { PLATFORM_TEXTS } from '@/utils/platform';

export const useAppInfoStore = defineStore('windowInfo', {
  state: () => ({
    baseEnvInfo: {
      isPackage: false,
      platform: 'Web',
      macAddress: '',
      arch: '',
    },
    appVersion: '',
    // Edition switch read by the "/login" guard, the logo and the landing
    // page footer: false is the Chinese edition.
    isI18nVersion: false,
  }),
  actions: {
    setPackageStatus(isPackage) {
      this.baseEnvInfo.isPackage = isPackage;
    },
    setPlatform(platform) {
      if (PLATFORM_TEXTS.includes(platform)) this.baseEnvInfo.platform = platform;
    },
    setMACAddress(macAddress) {
      this.baseEnvInfo.macAddress = macAddress;
    },
    setAppVersion(appVersion) {
      this.appVersion = appVersion;
    },
  },
});
