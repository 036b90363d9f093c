'use strict';
// What the menu pages share: their reports to the test, the window-test and
// menu commands, and screenshots. A page that uses it has a list #log.
const Q = window.__QUILLORA__;
const log = (text) => {
  const item = document.createElement('li');
  item.textContent = text;
  document.getElementById('log').appendChild(item);
};
const report = (name, value) => {
  log(name);
  return Q.invoke('plugin:window-test|report', { line: name + ' ' + JSON.stringify(value) });
};
const test = (cmd, args = {}) => Q.invoke('plugin:window-test|' + cmd, args);
const menu = (cmd, args = {}) => Q.invoke('plugin:menu|' + cmd, args);
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
// The test takes a screenshot named `name` once the window shows what the page shows now.
const screenshot = async (name) => {
  await frame();
  await report('shot', name);
  await test('wait_for_test');
};
