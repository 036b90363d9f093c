// v-in-screen: adds the class "in-screen" the first time more than 30 % of the
// element is visible, which starts its entrance animation; then stops watching.
export const vInScreen = {
  mounted(el) {
    if (typeof IntersectionObserver === 'undefined') {
      el.classList.add('in-screen');
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting && entry.intersectionRatio >= 0.3)) {
          el.classList.add('in-screen');
          observer.disconnect();
        }
      },
      { threshold: 0.3 },
    );
    observer.observe(el);
    el._inScreenObserver = observer;
  },
  unmounted(el) {
    el._inScreenObserver?.disconnect();
  },
};
