// A plug-in page script of the window tests: it records what it found when it
// ran, before any script of the page itself.
window.__windowTestPageScript = {
  api: typeof window.__QUILLORA__,
  scriptsBefore: document.scripts.length,
};
