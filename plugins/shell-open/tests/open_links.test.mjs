// The click watcher: which clicks become "plugin:shell|open" calls, and that
// those clicks lose their own navigation while the others keep it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../src/page/open_links.js', import.meta.url), 'utf8');
const page = 'https://app.example/DEV2';

// An element with just what the watcher reads: a parent chain, tag, target and href.
function element(tag, attributes = {}, parent = null) {
  return {
    tag,
    parent,
    target: attributes.target ?? '',
    getAttribute: (name) => attributes[name] ?? null,
    get href() {
      if (tag !== 'a') return undefined;
      if (attributes.svg) return { baseVal: attributes.href };
      return attributes.href === undefined ? '' : new URL(attributes.href, page).href;
    },
    closest(selector) {
      for (let node = this; node; node = node.parent) if (node.tag === selector) return node;
      return null;
    },
  };
}

function loadPage({ withBridge = true, fail = false } = {}) {
  const calls = [];
  const listeners = [];
  const errors = [];
  const window = {
    addEventListener: (type, listener) => listeners.push({ type, listener }),
  };
  if (withBridge) {
    window.__QUILLORA__ = {
      invoke: (cmd, args) => {
        // Copied out of the script's realm, so that deep equality compares values only.
        calls.push(JSON.parse(JSON.stringify({ cmd, args })));
        return fail ? Promise.reject('refused') : Promise.resolve(null);
      },
    };
  }
  vm.runInNewContext(source, { window, console: { error: (...a) => errors.push(a) } });
  const click = (target) => {
    const event = { target, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
    for (const { type, listener } of listeners) if (type === 'click') listener(event);
    return event;
  };
  return { calls, click, listeners, errors };
}

test('links that open a new context with an openable address go to the opener', () => {
  const cases = [
    { name: 'https link', target: element('a', { href: 'https://example.com/x?y=1', target: '_blank' }), path: 'https://example.com/x?y=1' },
    { name: 'http link', target: element('a', { href: 'http://example.com/', target: '_blank' }), path: 'http://example.com/' },
    { name: 'mail link', target: element('a', { href: 'mailto:someone@example.com', target: '_blank' }), path: 'mailto:someone@example.com' },
    { name: 'phone link', target: element('a', { href: 'tel:12345', target: '_blank' }), path: 'tel:12345' },
    { name: 'inside a link', target: element('span', {}, element('b', {}, element('a', { href: 'https://example.com/in', target: '_blank' }))), path: 'https://example.com/in' },
  ];
  for (const c of cases) {
    const { calls, click } = loadPage();
    const event = click(c.target);
    assert.ok(event.defaultPrevented, c.name);
    assert.deepEqual(calls, [{ cmd: 'plugin:shell|open', args: { path: c.path } }], c.name);
  }
});

test('every other click keeps its own navigation', () => {
  const cases = [
    { name: 'same-context link', target: element('a', { href: 'https://example.com/' }) },
    { name: 'named target', target: element('a', { href: 'https://example.com/', target: 'other' }) },
    { name: 'no link', target: element('div', {}, element('body')) },
    { name: 'relative link on the page origin', target: element('a', { href: '/next', target: '_blank' }), opens: 'https://app.example/next' },
    { name: 'empty address', target: element('a', { href: '', target: '_blank' }) },
    { name: 'no address', target: element('a', { target: '_blank' }) },
    { name: 'script address', target: element('a', { href: 'javascript:alert(1)', target: '_blank' }) },
    { name: 'file address', target: element('a', { href: 'file:///etc/passwd', target: '_blank' }) },
    { name: 'svg link', target: element('a', { href: 'https://example.com/', target: '_blank', svg: true }) },
    { name: 'no element', target: null },
  ];
  for (const c of cases) {
    const { calls, click } = loadPage();
    const event = click(c.target);
    if (c.opens) {
      // A relative address resolves against the page and is an https address like any other.
      assert.deepEqual(calls, [{ cmd: 'plugin:shell|open', args: { path: c.opens } }], c.name);
      continue;
    }
    assert.equal(event.defaultPrevented, false, c.name);
    assert.deepEqual(calls, [], c.name);
  }
});

test('a refused open is logged, not thrown', async () => {
  const { click, errors } = loadPage({ fail: true });
  click(element('a', { href: 'https://example.com/', target: '_blank' }));
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(errors, [['open', 'https://example.com/', 'refused']]);
});

test('outside the shell the watcher stays away', () => {
  const { listeners } = loadPage({ withBridge: false });
  assert.equal(listeners.length, 0);
});
