'use strict';
// Resolves once the page is `width` by `height`, or with the size it has
// after five seconds of waiting for resize events.
function pageOfSize([width, height]) {
  return new Promise((resolve) => {
    const check = () => {
      if (innerWidth !== width || innerHeight !== height) return;
      window.removeEventListener('resize', check);
      resolve();
    };
    window.addEventListener('resize', check);
    setTimeout(() => {
      window.removeEventListener('resize', check);
      resolve();
    }, 5000);
    check();
  });
}
