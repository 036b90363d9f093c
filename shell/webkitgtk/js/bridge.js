// The bridge, in its own script world of trusted top-level pages: page
// scripts cannot read or replace anything here. It forwards each call from
// the page's "quillora:invoke" events to the native handler with a stamp of
// the page it runs in, and hands answers and channel messages back as events.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillora;
  const doc = document;
  const answer = (text) => doc.dispatchEvent(new CustomEvent('quillora:reply', { detail: text }));

  // A call longer than this goes in parts, each sent once the native side has
  // taken the one before: between them the window's thread serves others.
  const PART = 1 << 20;
  // While a call goes in parts, the calls after it wait their turn, so that
  // calls arrive in the order the page made them.
  let parts = null;

  // The last part's message, once the parts before it have been taken; it
  // says how many came before it.
  async function sendInParts(top, page, request) {
    let at = 0;
    let count = 0;
    while (request.length - at > PART) {
      let end = at + PART;
      const unit = request.charCodeAt(end - 1);
      // A surrogate pair stays in one part.
      if (unit >= 0xd800 && unit <= 0xdbff) end--;
      await handler.postMessage('+\n' + request.slice(at, end));
      at = end;
      count++;
    }
    const first = count > 0 ? top + ' ' + count : top;
    return { answer: handler.postMessage(first + '\n' + page + request.slice(at)) };
  }

  function send(top, page, request) {
    if (parts === null && request.length <= PART) return handler.postMessage(top + '\n' + page + request);
    const previous = parts || Promise.resolve();
    const sent = previous.then(() => sendInParts(top, page, request));
    const settled = sent.then(() => {}, () => {});
    parts = settled;
    settled.then(() => {
      if (parts === settled) parts = null;
    });
    return sent.then((last) => last.answer);
  }

  // A long answer comes in parts: the reply "+KEY\n" and the first part,
  // then each next part, asked for in turn: "+" and a part while more follow,
  // "=" and the last one.
  async function whole(reply) {
    if (typeof reply !== 'string' || reply[0] !== '+') return reply;
    const line = reply.indexOf('\n');
    const key = reply.slice(1, line);
    const parts = [reply.slice(line + 1)];
    for (;;) {
      const next = await handler.postMessage('-\n' + key);
      parts.push(next.slice(1));
      if (next[0] !== '+') return parts.join('');
    }
  }

  // Channel batches reach the page in the order pushed. A long batch comes in
  // parts as a long answer does; the batches after it wait until it is whole.
  const deliver = (batch) => doc.dispatchEvent(new CustomEvent('quillora:channel', { detail: batch }));
  let batches = null;

  // An answer reaches the page after the batches pushed before it.
  const behindBatches = (settled) => (batches === null ? settled : batches.then(() => settled));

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
    const top = window === window.top ? '1' : '0';
    const sent = send(top, location.origin + '\n' + location.href + '\n', request);
    const behind = sent.then(behindBatches, (error) => behindBatches(Promise.reject(error)));
    behind.then(whole).then(
      (value) => answer('{"id":' + id + ',"ok":true,"value":' + value + '}'),
      (error) => {
        const text = error && error.message !== undefined ? error.message : String(error);
        answer(JSON.stringify({ id, ok: false, error: text }));
      },
    );
  });

  // Called by the native side in this world only; a foreign document has no such function.
  globalThis.__quilloraPush = (batch) => {
    if (batches === null && batch[0] !== '+') return deliver(batch);
    const joined = (batches || Promise.resolve()).then(() => whole(batch));
    const delivered = joined.then(deliver, () => {});
    batches = delivered;
    delivered.then(() => {
      if (batches === delivered) batches = null;
    });
  };
})();
