// A resend countdown: `start` (re)starts it at `from` seconds, one tick a second;
// at zero it stops and resets to `from`.
export function createCountdown(from, { onTick, onRunning }) {
  let timer = null;
  let left = from;

  function stop() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    left = from;
    onTick(left);
    onRunning(false);
  }

  function start() {
    if (timer !== null) clearInterval(timer);
    left = from;
    onTick(left);
    onRunning(true);
    timer = setInterval(() => {
      left -= 1;
      if (left <= 0) stop();
      else onTick(left);
    }, 1000);
  }

  return { start, stop };
}
