// Runs in every frame of a trusted page, in a world of its own: a trusted page
// framed by a foreign origin stops loading, so that its scripts never run
// under a foreign parent that could reach them.
(() => {
  'use strict';
  const trusted = new Set(TRUSTED_ORIGINS);
  const ancestors = location.ancestorOrigins;
  if (!ancestors) return;
  for (let i = 0; i < ancestors.length; i++) {
    if (!trusted.has(ancestors[i])) {
      // Stopping ends the parse before any page script; the blank page then
      // completes the frame's load as usual.
      window.stop();
      location.replace('about:blank');
      return;
    }
  }
})();
