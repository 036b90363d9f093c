// Calls into the desktop shell. Each one decides at call time whether the page
// runs inside the shell (the shell defines window.__QUILLORA__ before any page
// script) and falls back to plain browser behaviour outside it.

export function isInShell() {
  return typeof window !== 'undefined' && window.__QUILLORA__ !== undefined;
}

export function invoke(command, args) {
  if (!isInShell()) {
    return Promise.reject(new Error(`not running inside the shell: ${command}`));
  }
  return window.__QUILLORA__.invoke(command, args);
}

export async function getMacAddress() {
  if (!isInShell()) return '';
  try {
    const mac = await invoke('plugin:app-func|get_mac_address');
    return typeof mac === 'string' ? mac : '';
  } catch (error) {
    console.error('Failed to get MAC address:', error);
    return '';
  }
}

export async function getAPPVersion() {
  if (!isInShell()) return '1.0.0';
  return invoke('plugin:app|version');
}

// The platform name the shell's OS plug-in publishes ("macos", "windows", ...),
// or undefined in a browser.
export function shellOsPlatform() {
  if (!isInShell()) return undefined;
  return window.__QUILLORA_OS__?.platform;
}

export async function openLink(url) {
  if (isInShell()) {
    try {
      const answer = await invoke('plugin:shell|open', { path: url });
      console.log('openLink', url, answer);
    } catch (error) {
      console.error('openLink', 'url', url, error);
    }
    return;
  }
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.target = '_blank';
  anchor.rel = 'noopener';
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
}

function pickFetch() {
  const shellHttp = typeof window !== 'undefined' ? window.__QUILLORA_HTTP__ : undefined;
  if (shellHttp && typeof shellHttp.fetch === 'function') {
    return (input, init) => shellHttp.fetch(input, init);
  }
  return (input, init) => fetch(input, init);
}

// Chosen once when the script loads: the shell's HTTP plug-in inside the
// shell, the browser's fetch elsewhere.
export const crossEnvfetch = pickFetch();
