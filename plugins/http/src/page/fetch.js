// window.__QUILLORA_HTTP__.fetch: a standard fetch whose requests the native
// "http" plug-in carries, inside the URL scope the grants allow.
(function () {
  'use strict';
  const bridge = window.__QUILLORA__;
  if (!bridge) return;

  function abortError(signal) {
    if (signal && signal.reason !== undefined) return signal.reason;
    return new DOMException('The operation was aborted.', 'AbortError');
  }

  // Statuses whose responses carry no body.
  const nullBodyStatus = [101, 103, 204, 205, 304];

  async function fetch(input, init) {
    const request = new Request(input, init);
    const signal = request.signal;
    if (signal && signal.aborted) throw abortError(signal);

    const body = await request.arrayBuffer();
    const headers = [];
    request.headers.forEach((value, name) => headers.push([name, value]));
    const clientConfig = {
      method: request.method,
      url: request.url,
      headers,
      data: body.byteLength ? Array.from(new Uint8Array(body)) : null,
    };
    if (init && init.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;
    if (init && init.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;

    let failWaiting = null;
    const aborted = new Promise((resolve, reject) => {
      failWaiting = reject;
    });
    aborted.catch(() => {});
    let rid = null;
    let bodyController = null;
    const onAbort = () => {
      const reason = abortError(signal);
      failWaiting(reason);
      if (bodyController) {
        try {
          bodyController.error(reason);
        } catch (ignored) {
          // The stream has already ended.
        }
      }
      if (rid !== null) bridge.invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
    };
    if (signal) signal.addEventListener('abort', onAbort, { once: true });

    rid = await Promise.race([bridge.invoke('plugin:http|fetch', { clientConfig }), aborted]).catch((error) => {
      throw typeof error === 'string' ? new TypeError(error) : error;
    });
    if (signal && signal.aborted) {
      bridge.invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
      throw abortError(signal);
    }

    const head = await Promise.race([bridge.invoke('plugin:http|fetch_send', { rid }), aborted]).catch((error) => {
      throw typeof error === 'string' ? new TypeError(error) : error;
    });

    const done = () => {
      if (signal) signal.removeEventListener('abort', onAbort);
    };
    let stream = null;
    if (nullBodyStatus.includes(head.status) || request.method === 'HEAD') {
      done();
      // The transfer still holds its end for a read; take it so nothing stays behind.
      bridge.invoke('plugin:http|fetch_read_body', { rid: head.rid }).catch(() => {});
    } else {
      stream = new ReadableStream({
        start(controller) {
          bodyController = controller;
        },
        async pull(controller) {
          let chunk;
          try {
            chunk = await bridge.invoke('plugin:http|fetch_read_body', { rid: head.rid });
          } catch (error) {
            done();
            if (signal && signal.aborted) return;
            controller.error(typeof error === 'string' ? new TypeError(error) : error);
            return;
          }
          if (chunk.length === 0) {
            done();
            controller.close();
          } else {
            controller.enqueue(new Uint8Array(chunk));
          }
        },
        cancel() {
          done();
          return bridge.invoke('plugin:http|fetch_cancel', { rid: head.rid }).catch(() => {});
        },
      });
    }

    const response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    Object.defineProperty(response, 'url', { value: head.url });
    // The plug-in says whether it followed a redirect; the URLs alone cannot tell.
    Object.defineProperty(response, 'redirected', { value: head.redirected === true });
    return response;
  }

  Object.defineProperty(window, '__QUILLORA_HTTP__', {
    value: Object.freeze({fetch}),
    writable: false,
    enumerable: false,
    configurable: false,
});
})();
