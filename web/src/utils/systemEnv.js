import { getAPPVersion, getMacAddress } from '@/api/native';
import { useAppInfoStore } from '@/stores/appInfo';
import { getPlatform } from './platform';

// Reads the MAC address, platform and version at once and stores them only
// when all three have answered.
export async function initSystemEnv() {
  const appInfo = useAppInfoStore();
  try {
    const [macAddress, platform, appVersion] = await Promise.all([getMacAddress(), getPlatform(), getAPPVersion()]);
    appInfo.setPackageStatus(false);
    appInfo.setMACAddress(macAddress);
    appInfo.setPlatform(platform);
    appInfo.setAppVersion(appVersion);
  } catch (error) {
    console.error('initSystemEnv', error);
  }
}
