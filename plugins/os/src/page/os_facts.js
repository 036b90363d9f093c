// The operating system's facts, read once by the native side, published as a
// frozen object that the page can neither replace nor change.
(function (facts) {
  'use strict';
  Object.defineProperty(window, '__QUILLORA_OS__', {
    value: Object.freeze(facts),
    writable: false,
    enumerable: false,
    configurable: false,
});
})(__QUILLORA_OS_FACTS__);
