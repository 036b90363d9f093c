'use strict';
// The payload of the long emit: 256 Mi characters, each millionth a two-byte
// UTF-8 one, so that parts of the message end inside characters. 'é' keeps
// the page's string one byte a character.
function longPayload() {
  const block = 'x'.repeat(999_999) + 'é';
  return block.repeat(Math.ceil((256 << 20) / block.length)).slice(0, 256 << 20);
}
