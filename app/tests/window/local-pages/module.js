// Loaded as a module script, which the web view fetches in CORS mode.
window.__moduleRan = true;
