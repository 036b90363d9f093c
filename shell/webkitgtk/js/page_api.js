// The page-side API of the desktop shell, in the page's own script world.
// It talks to the bridge world only through DOM events on `document`: a call
// goes out as "quillora:invoke" with the text "ID\nCALL" (CALL the JSON of
// {cmd, args}), answers come back as "quillora:reply" and channel messages as
// "quillora:channel".
(() => {
  'use strict';
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const CustomEventOf = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseOf = Promise;
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;

  const invoke = (cmd, args = {}) =>
    new PromiseOf((resolve, reject) => {
      const id = nextCall++;
      let request;
      try {
        request = stringify({ cmd, args });
      } catch (error) {
        reject('the arguments of `' + String(cmd) + '` cannot be sent: ' + String(error && error.message));
        return;
      }
      pending.set(id, { resolve, reject });
      dispatch.call(doc, new CustomEventOf('quillora:invoke', { detail: id + '\n' + request }));
    });

  class Channel {
    constructor(onmessage) {
      const id = nextChannel;
      nextChannel = (nextChannel + 1) >>> 0 || 1;
      Object.defineProperty(this, 'id', { value: id, enumerable: true });
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(id, this);
    }
    toJSON() {
      return { $channel: this.id };
    }
  }

  // The JSON value an event of the bridge carries, or undefined.
  const carried = (event) => {
    if (typeof event.detail !== 'string') return undefined;
    try {
      return parse(event.detail);
    } catch {
      return undefined;
    }
  };

  listen.call(doc, 'quillora:reply', (event) => {
    const answer = carried(event);
    if (!answer) return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });

  listen.call(doc, 'quillora:channel', (event) => {
    const batch = carried(event);
    if (!Array.isArray(batch)) return;
    for (const [id, message] of batch) {
      const channel = channels.get(id);
      if (!channel) continue;
      try {
        channel.onmessage(message);
      } catch (error) {
        console.error(error);
      }
    }
  });

  Object.defineProperty(window, '__QUILLORA__', {
    value: Object.freeze({ invoke, Channel }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
