'use strict';
// What the desktop tests' pages share: reporting to the test, calls answered
// as {ok, value} or {ok, error}, waiting for the test, and the end of a run.
const Q = window.__QUILLORA__;
const report = (name, value) => Q.invoke('plugin:window-test|report', { line: name + ' ' + JSON.stringify(value) });
const call = (cmd, args) => Q.invoke(cmd, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
// Resolves once the test has looked and answered.
const waitForTest = () => Q.invoke('plugin:window-test|wait_for_test', {});
// The theme the window module answers beside the colour scheme the page is shown in.
const themeSeen = async () => ({
  answer: await call('plugin:window|theme', {}),
  page: matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
});

// Runs `checks`, then reports "done" and closes the window; a failure is reported as "error".
function runChecks(checks) {
  checks()
    .then(() => report('done', {}))
    .then(() => Q.invoke('plugin:window|close', {}))
    .catch((error) => report('error', String(error)));
}
