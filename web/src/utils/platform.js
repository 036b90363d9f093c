import { UAParser } from 'ua-parser-js';
import { isInShell, shellOsPlatform } from '@/api/native';

// Texts the "windowInfo" store accepts for its platform. Code only asks
// whether the stored text contains "Web"; the shell texts never do.
export const PLATFORMS = Object.freeze({
  web: 'Web',
  webMac: 'Web-Mac',
  webWindows: 'Web-Windows',
  desktopMac: 'Desktop-Mac',
  desktopWindows: 'Desktop-Windows',
  desktopOther: 'Desktop-Other',
});

export const PLATFORM_TEXTS = Object.freeze(Object.values(PLATFORMS));

export function platformFromUserAgent(userAgent) {
  const os = new UAParser(userAgent).getOS().name;
  if (os === 'Mac OS') return PLATFORMS.webMac;
  if (os === 'Windows') return PLATFORMS.webWindows;
  return PLATFORMS.web;
}

export function platformFromShell(osPlatform) {
  if (osPlatform === 'macos') return PLATFORMS.desktopMac;
  if (osPlatform === 'windows') return PLATFORMS.desktopWindows;
  return PLATFORMS.desktopOther;
}

export async function getPlatform() {
  if (isInShell()) return platformFromShell(shellOsPlatform());
  return platformFromUserAgent(navigator.userAgent);
}
