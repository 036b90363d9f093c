import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getAPPVersion, getMacAddress, invoke, isInShell, openLink } from '@/api/native';
import { getPlatform, platformFromShell, platformFromUserAgent } from '@/utils/platform';
import { initSystemEnv } from '@/utils/systemEnv';
import { useAppInfoStore } from '@/stores/appInfo';
import { installFreshPinia } from './pinia';

// Stands in for the shell's page API: answers commands from a table.
function enterShell(answers, platform = 'macos') {
  const calls = [];
  window.__QUILLORA__ = {
    invoke: vi.fn(async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      if (answer === undefined) throw `Command ${cmd} not found`;
      return answer;
    }),
  };
  window.__QUILLORA_OS__ = { platform };
  return calls;
}

beforeEach(() => {
  installFreshPinia();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__QUILLORA__;
  delete window.__QUILLORA_OS__;
});

describe('platform texts', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Chrome/120 Safari/537.36', 'Web-Mac'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120 Safari/537.36', 'Web-Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120 Safari/537.36', 'Web'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148', 'Web'],
    ['', 'Web'],
  ])('browser %s -> %s', (ua, expected) => {
    expect(platformFromUserAgent(ua)).toBe(expected);
  });

  it('gives three distinct shell texts without "Web"', () => {
    const texts = ['macos', 'windows', 'linux', undefined].map(platformFromShell);
    expect(new Set(texts.slice(0, 3)).size).toBe(3);
    expect(texts[3]).toBe(texts[2]);
    for (const text of texts) expect(text).not.toContain('Web');
    for (const text of texts) expect(['Web', 'Web-Mac', 'Web-Windows']).not.toContain(text);
  });

  it('reads the shell platform from the OS object without a command', async () => {
    const calls = enterShell({}, 'windows');
    expect(await getPlatform()).toBe(platformFromShell('windows'));
    expect(calls).toEqual([]);
  });
});

describe('calls into the shell', () => {
  it('fall back outside the shell', async () => {
    expect(isInShell()).toBe(false);
    expect(await getMacAddress()).toBe('');
    expect(await getAPPVersion()).toBe('1.0.0');
    await expect(invoke('plugin:app|version')).rejects.toThrow();
  });

  it('use the shell commands inside it', async () => {
    const calls = enterShell({ 'plugin:app-func|get_mac_address': '0E:4F:A0:9F:C4:DA', 'plugin:app|version': '2.3.4' });
    expect(await getMacAddress()).toBe('0E:4F:A0:9F:C4:DA');
    expect(await getAPPVersion()).toBe('2.3.4');
    expect(calls.map(([cmd]) => cmd)).toEqual(['plugin:app-func|get_mac_address', 'plugin:app|version']);
  });

  it('turn a failed MAC read into the empty text with a log line', async () => {
    enterShell({ 'plugin:app-func|get_mac_address': new Error('no interface') });
    expect(await getMacAddress()).toBe('');
    expect(console.error).toHaveBeenCalledWith('Failed to get MAC address:', 'no interface');
  });

  it('open a link through the shell with only its path', async () => {
    const calls = enterShell({ 'plugin:shell|open': null });
    await openLink('https://example.org/a?b=1');
    expect(calls).toEqual([['plugin:shell|open', { path: 'https://example.org/a?b=1' }]]);
  });

  it('log a refused link and do not throw', async () => {
    enterShell({ 'plugin:shell|open': new Error('Command plugin:shell|open not allowed by ACL') });
    await expect(openLink('https://example.org/')).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('openLink', 'url', 'https://example.org/', expect.any(String));
  });

  it('open a link in a new browser tab outside the shell, leaving no anchor behind', async () => {
    const clicked = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function record() {
      clicked.push({ href: this.href, target: this.target, attached: this.isConnected });
    });
    await openLink('https://example.org/x');
    expect(click).toHaveBeenCalledTimes(1);
    expect(clicked).toEqual([{ href: 'https://example.org/x', target: '_blank', attached: true }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });
});

describe('initSystemEnv', () => {
  it('stores the three values inside the shell', async () => {
    enterShell({ 'plugin:app-func|get_mac_address': 'AA:BB:CC:DD:EE:FF', 'plugin:app|version': '9.9.9' }, 'macos');
    await initSystemEnv();
    const store = useAppInfoStore();
    expect(store.baseEnvInfo).toMatchObject({ isPackage: false, macAddress: 'AA:BB:CC:DD:EE:FF', platform: 'Desktop-Mac' });
    expect(store.appVersion).toBe('9.9.9');
  });

  it('leaves the defaults and logs when a read fails', async () => {
    enterShell({ 'plugin:app-func|get_mac_address': 'AA:BB:CC:DD:EE:FF' }, 'macos');
    await initSystemEnv();
    const store = useAppInfoStore();
    expect(store.baseEnvInfo).toEqual({ isPackage: false, platform: 'Web', macAddress: '', arch: '' });
    expect(store.appVersion).toBe('');
    expect(console.error).toHaveBeenCalledWith('initSystemEnv', 'Command plugin:app|version not found');
  });
});
