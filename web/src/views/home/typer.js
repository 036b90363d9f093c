import Typewriter from 'typewriter-effect/dist/core';

// Tokens split before each space, so every token after the first keeps its leading space.
export const splitTokens = (text) => text.split(/(?= )/);

// One typewriter slot. `type` types into an element and resolves when done; a later
// `type` into another element leaves the earlier element's text in place (the answer
// items share one slot). `reset` stops and clears the current element, and a typing
// that was reset never resolves, so a chain of typings waiting on it ends there.
export function createTyper() {
  let writer = null;
  let element = null;

  function reset() {
    writer?.stop();
    writer = null;
    if (element) element.innerHTML = '';
  }

  function type(el, html) {
    writer?.stop();
    element = el;
    return new Promise((resolve) => {
      const own = new Typewriter(el, { delay: 30, cursor: '|', skipAddStyles: true, stringSplitter: splitTokens });
      writer = own;
      own
        .pauseFor(100)
        .typeString(html)
        .callFunction((state) => {
          state.elements.cursor.style.display = 'none';
          own.stop();
          if (writer === own) resolve();
        })
        .start();
    });
  }

  return { type, reset };
}
