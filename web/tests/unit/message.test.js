import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { message } from '@/components/message';

const toastElements = () => document.querySelectorAll('.message-toast');
const lines = () => [...document.querySelectorAll('.message-toast__line')].map((e) => e.textContent);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('message toast', () => {
  it('shows the default title, one line per text, top right, and goes after 2000 ms', async () => {
    const onClose = vi.fn();
    message({ message: ['first', 'second'], onClose });
    await nextTick();
    expect(toastElements()).toHaveLength(1);
    expect(document.querySelector('.message-toast__title').textContent).toBe('通知');
    expect(lines()).toEqual(['first', 'second']);
    expect(toastElements()[0].classList.contains('message-toast--top')).toBe(true);
    expect(document.querySelector('.message-toast__timer')).toBeNull();

    vi.advanceTimersByTime(1999);
    expect(toastElements()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toastElements()).toHaveLength(0);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.body.children).toHaveLength(0);
  });

  it('takes a title, a timeout, the bottom place and a timer bar', async () => {
    message({ title: 'T', message: 'only', timeout: 500, isBottom: true, showTimer: true });
    await nextTick();
    expect(document.querySelector('.message-toast__title').textContent).toBe('T');
    expect(lines()).toEqual(['only']);
    expect(toastElements()[0].classList.contains('message-toast--bottom')).toBe(true);
    expect(document.querySelector('.message-toast__timer')).not.toBeNull();
    vi.advanceTimersByTime(500);
    expect(toastElements()).toHaveLength(0);
  });

  it('closes once from its close icon, and its timer then does nothing', async () => {
    const onClose = vi.fn();
    message({ message: 'x', onClose });
    await nextTick();
    document.querySelector('.message-toast__close').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(toastElements()).toHaveLength(0);
    vi.advanceTimersByTime(5000);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps several toasts apart, each removing only itself', async () => {
    message({ message: 'short', timeout: 100 });
    message({ message: 'long', timeout: 1000 });
    await nextTick();
    expect(lines()).toEqual(['short', 'long']);
    vi.advanceTimersByTime(100);
    expect(lines()).toEqual(['long']);
  });
});
