import { defineStore } from 'pinia';
import debounce from 'lodash.debounce';

const WIDE_LAYOUT_MIN_WIDTH = 1000;

export const useRotationStore = defineStore('rotationStore', {
  state: () => ({
    isHorizontal: true,
    isHorizontalDirection: false,
  }),
  actions: {
    init() {
      const update = () => {
        this.isHorizontal = window.innerWidth > WIDE_LAYOUT_MIN_WIDTH;
      };
      update();
      window.addEventListener('resize', debounce(update, 100));
    },
  },
});
