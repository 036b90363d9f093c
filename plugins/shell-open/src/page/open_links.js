// Sends clicks on links that would open a new browsing context to the
// desktop's default application instead.
(function () {
  'use strict';
  const bridge = window.__QUILLORA__;
  if (!bridge) return;

  const openable = ['http://', 'https://', 'mailto:', 'tel:'];

  // The address to open for a click, or null when the click is left alone.
  function linkToOpen(target) {
    const link = target && typeof target.closest === 'function' ? target.closest('a') : null;
    if (!link || link.target !== '_blank') return null;
    // An empty attribute would resolve to the page itself; SVG links carry no string.
    const href = link.getAttribute('href') && typeof link.href === 'string' ? link.href : '';
    if (!href || !openable.some((prefix) => href.startsWith(prefix))) return null;
    return href;
  }

  window.addEventListener('click', (event) => {
    const href = linkToOpen(event.target);
    if (href === null) return;
    event.preventDefault();
    bridge.invoke('plugin:shell|open', { path: href }).catch((error) => {
      console.error('open', href, error);
    });
});
})();
