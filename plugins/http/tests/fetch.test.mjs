// The page-side fetch against a fake bridge: what it sends to the plug-in's
// commands and how the answers become a standard Response.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../src/page/fetch.js', import.meta.url), 'utf8');

// `handlers[command](args)` gives each answer; every call is recorded.
function loadPage(handlers) {
  const calls = [];
  const window = {
    __QUILLORA__: {
      invoke(cmd, args) {
        calls.push({ cmd: cmd.replace('plugin:http|', ''), args: JSON.parse(JSON.stringify(args)) });
        const handler = handlers[cmd.replace('plugin:http|', '')];
        return handler ? handler(args) : Promise.reject(`no handler for ${cmd}`);
      },
    },
  };
  vm.runInNewContext(source, { window, Request, Response, ReadableStream, DOMException, Uint8Array, Array, Promise });
  return { fetch: window.__QUILLORA_HTTP__.fetch, calls, window };
}

const bytes = (text) => Array.from(new TextEncoder().encode(text));

function serving(parts, head = {}) {
  const queue = [...parts.map(bytes), []];
  return {
    fetch: async () => 7,
    fetch_send: async () => ({ status: 201, statusText: 'Created', url: 'https://api.test/final', headers: [['X-Reply', 'yes']], redirected: true, rid: 8, ...head }),
    fetch_read_body: async () => queue.shift(),
    fetch_cancel: async () => null,
  };
}

test('the request goes out whole and the body comes back from several reads', async () => {
  const { fetch, calls } = loadPage(serving(['hel', 'lo', '!']));
  const response = await fetch('https://api.test/a?b=1', { method: 'post', headers: { 'X-Test': '1' }, body: 'body' });
  assert.deepEqual(calls[0], {
    cmd: 'fetch',
    args: {
      clientConfig: {
        method: 'POST',
        url: 'https://api.test/a?b=1',
        headers: [['content-type', 'text/plain;charset=UTF-8'], ['x-test', '1']],
        data: bytes('body'),
      },
    },
  });
  assert.deepEqual(calls[1], { cmd: 'fetch_send', args: { rid: 7 } });
  assert.equal(response.status, 201);
  assert.equal(response.statusText, 'Created');
  assert.equal(response.url, 'https://api.test/final');
  assert.equal(response.redirected, true);
  assert.equal(response.headers.get('x-reply'), 'yes');
  assert.equal(await response.text(), 'hello!');
  assert.deepEqual(calls.slice(2).map((c) => c.args), [{ rid: 8 }, { rid: 8 }, { rid: 8 }, { rid: 8 }]);
});

test('a request without a body sends null data, and JSON bodies parse', async () => {
  const { fetch, calls } = loadPage(serving(['{"status":0}'], { url: 'https://api.test/x', redirected: false }));
  const response = await fetch('https://api.test/x');
  assert.equal(calls[0].args.clientConfig.data, null);
  assert.equal(calls[0].args.clientConfig.method, 'GET');
  assert.equal(response.redirected, false);
  assert.deepEqual(await response.json(), { status: 0 });
});

test('redirected is what the plug-in reports, not a comparison of the URLs', async () => {
  const cases = [
    // A redirect that came back to the address asked for.
    { asked: 'https://api.test/login', head: { url: 'https://api.test/login', redirected: true }, redirected: true },
    // No redirect, the plug-in's form of the address differing from the page's.
    { asked: 'https://api.test/a b', head: { url: 'https://api.test/a b', redirected: false }, redirected: false },
    { asked: 'https://api.test/x', head: { url: 'https://api.test/y', redirected: false }, redirected: false },
  ];
  for (const c of cases) {
    const { fetch } = loadPage(serving([], c.head));
    const response = await fetch(c.asked);
    assert.equal(response.redirected, c.redirected, c.asked);
    assert.equal(response.url, c.head.url);
  }
});

test('a refused request rejects with a TypeError carrying the plug-in\'s text', async () => {
  const { fetch, calls } = loadPage({ fetch: () => Promise.reject('url not allowed by the HTTP scope: https://web.test/') });
  await assert.rejects(fetch('https://web.test/'), (error) => {
    assert.equal(error.name, 'TypeError');
    assert.equal(error.message, 'url not allowed by the HTTP scope: https://web.test/');
    return true;
  });
  assert.equal(calls.length, 1);
});

test('standard request errors come before any call', async () => {
  const { fetch, calls } = loadPage(serving([]));
  await assert.rejects(fetch('https://api.test/', { method: 'GET', body: 'x' }), TypeError);
  const controller = new AbortController();
  controller.abort();
  await assert.rejects(fetch('https://api.test/', { signal: controller.signal }), { name: 'AbortError' });
  assert.equal(calls.length, 0);
});

test('an abort while the response is awaited rejects and cancels the request', async () => {
  let sent;
  const handlers = { ...serving([]), fetch_send: () => new Promise(() => { sent(); }) };
  const { fetch, calls } = loadPage(handlers);
  const controller = new AbortController();
  const waiting = new Promise((resolve) => { sent = resolve; });
  const pending = fetch('https://api.test/slow', { signal: controller.signal });
  await waiting;
  controller.abort();
  await assert.rejects(pending, { name: 'AbortError' });
  assert.deepEqual(calls.at(-1), { cmd: 'fetch_cancel', args: { rid: 7 } });
});

test('an abort while the body streams errors the stream and cancels', async () => {
  let readStarted;
  const started = new Promise((resolve) => { readStarted = resolve; });
  let reads = 0;
  const handlers = {
    ...serving([]),
    fetch_read_body: () => (reads++ === 0 ? Promise.resolve(bytes('first')) : new Promise(() => readStarted())),
  };
  const { fetch, calls } = loadPage(handlers);
  const controller = new AbortController();
  const response = await fetch('https://api.test/stream', { signal: controller.signal });
  const reader = response.body.getReader();
  assert.equal(new TextDecoder().decode((await reader.read()).value), 'first');
  const next = reader.read();
  await started;
  controller.abort();
  await assert.rejects(next, { name: 'AbortError' });
  assert.deepEqual(calls.at(-1), { cmd: 'fetch_cancel', args: { rid: 7 } });
});

test('a body-less status gives a null body and still takes the end', async () => {
  const { fetch, calls } = loadPage(serving([], { status: 204, statusText: 'No Content' }));
  const response = await fetch('https://api.test/none', { method: 'DELETE' });
  assert.equal(response.status, 204);
  assert.equal(response.body, null);
  assert.deepEqual(calls.at(-1), { cmd: 'fetch_read_body', args: { rid: 8 } });
});

test('the published object cannot be replaced', () => {
  const { window } = loadPage({});
  assert.ok(Object.isFrozen(window.__QUILLORA_HTTP__));
  assert.throws(() => { window.__QUILLORA_HTTP__ = {}; }, TypeError);
  assert.throws(() => { window.__QUILLORA_HTTP__.fetch = null; }, TypeError);
});
