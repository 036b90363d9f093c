// The published OS object: present with the native side's values, frozen and
// impossible to replace or remove.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../src/page/os_facts.js', import.meta.url), 'utf8');
const facts = {
  eol: '\n', os_type: 'linux', platform: 'linux', family: 'unix', version: '12', arch: 'x86_64', exe_extension: '',
};

function page() {
  const window = {};
  vm.runInNewContext(source.replace('__QUILLORA_OS_FACTS__', JSON.stringify(facts)), { window });
  return window;
}

test('the object carries every fact as given', () => {
  assert.deepEqual({ ...page().__QUILLORA_OS__ }, facts);
});

test('the page can neither change, replace nor remove it', () => {
  const window = page();
  const os = window.__QUILLORA_OS__;
  assert.ok(Object.isFrozen(os));
  // Modules are strict code, so each refused change throws.
  assert.throws(() => { os.platform = 'macos'; }, TypeError);
  assert.throws(() => { os.extra = 1; }, TypeError);
  assert.throws(() => { window.__QUILLORA_OS__ = {}; }, TypeError);
  assert.throws(() => Object.defineProperty(window, '__QUILLORA_OS__', { value: {} }), TypeError);
  assert.throws(() => delete window.__QUILLORA_OS__, TypeError);
  assert.equal(window.__QUILLORA_OS__.platform, 'linux');
});
