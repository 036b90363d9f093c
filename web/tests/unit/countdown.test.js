import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createCountdown } from '@/components/form/countdown.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function watched() {
  const seen = { seconds: [], running: [] };
  const countdown = createCountdown(60, {
    onTick: (s) => seen.seconds.push(s),
    onRunning: (r) => seen.running.push(r),
  });
  return { countdown, seen };
}

test('counts 60 down to 1 a second apart, then stops and resets to 60', () => {
  const { countdown, seen } = watched();
  countdown.start();
  expect(seen.seconds).toEqual([60]);
  vi.advanceTimersByTime(999);
  expect(seen.seconds).toEqual([60]);
  vi.advanceTimersByTime(1);
  expect(seen.seconds.at(-1)).toBe(59);
  vi.advanceTimersByTime(58_000);
  expect(seen.seconds.at(-1)).toBe(1);
  expect(seen.running).toEqual([true]);
  vi.advanceTimersByTime(1000);
  expect(seen.running).toEqual([true, false]);
  expect(seen.seconds.at(-1)).toBe(60);
  expect(vi.getTimerCount()).toBe(0);
});

test('starting again restarts from 60 with a single timer', () => {
  const { countdown, seen } = watched();
  countdown.start();
  vi.advanceTimersByTime(10_000);
  countdown.start();
  expect(seen.seconds.at(-1)).toBe(60);
  expect(vi.getTimerCount()).toBe(1);
  vi.advanceTimersByTime(1000);
  expect(seen.seconds.at(-1)).toBe(59);
});
