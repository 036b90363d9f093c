// The bridge, in its own script world of trusted top-level pages: page
// scripts cannot read or replace anything here. It forwards each call from
// the page's "quillora:invoke" events to the native handler with a stamp of
// the page it runs in, and hands answers and channel messages back as events.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillora;
  const doc = document;
  const answer = (text) => doc.dispatchEvent(new CustomEvent('quillora:reply', { detail: text }));

  doc.addEventListener('quillora:invoke', (event) => {
    // "ID\nCALL": the id routes the answer back; the call goes on unread.
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const end = detail.indexOf('\n');
    if (end < 1 || end > 16) return;
    const id = Number(detail.slice(0, end));
    if (!Number.isSafeInteger(id)) return;
    const request = detail.slice(end + 1);
    // One text, which the native side reads without a script context's objects:
    // whether this is the top frame, the origin and the address, each on a line.
    const stamp = (window === window.top ? '1\n' : '0\n') + location.origin + '\n' + location.href + '\n';
    handler.postMessage(stamp + request).then(
      (value) => answer('{"id":' + id + ',"ok":true,"value":' + value + '}'),
      (error) => {
        const text = error && error.message !== undefined ? error.message : String(error);
        answer(JSON.stringify({ id, ok: false, error: text }));
      },
    );
  });

  // Called by the native side in this world only; a foreign document has no such function.
  globalThis.__quilloraPush = (batch) => {
    doc.dispatchEvent(new CustomEvent('quillora:channel', { detail: batch }));
  };
})();
