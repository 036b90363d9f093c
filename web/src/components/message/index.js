import { createApp, h } from 'vue';
import { createVuetifyInstance } from '@/plugins/vuetify';
import { i18n } from '@/locales';
import MessageToast from './MessageToast.vue';
import { stackToast } from './stack.js';

// Shows one message in its own small application appended to the body; it
// removes itself after `timeout` ms or when its close icon is clicked. Toasts
// shown together stand one below the other.
export function message({ title, message: text = '', timeout = 2000, showTimer = false, isBottom = false, onClose } = {}) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  let closed = false;
  let leaveStack = () => {};

  const close = () => {
    if (closed) return;
    closed = true;
    leaveStack();
    app.unmount();
    host.remove();
    if (typeof onClose === 'function') onClose();
  };

  const app = createApp({
    render: () =>
      h(MessageToast, {
        title: title ?? i18n.global.t('message.notifications'),
        message: text,
        timeout,
        showTimer,
        isBottom,
        onClose: close,
      }),
  });
  app.use(createVuetifyInstance());
  app.mount(host);
  if (!closed) leaveStack = stackToast(host.firstElementChild, isBottom ? 'bottom' : 'top');
  return { close };
}

export default message;
