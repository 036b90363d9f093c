// Toasts shown at the same time in the same place stand one below the other, each
// readable: at the top right a later toast goes below the earlier ones; at the bottom
// the latest sits at the edge and the earlier ones move up above it. A toast's offset
// is the height of the toasts between it and its edge, kept up to date as toasts
// come, go and change size; the style sheet reads it as `--toast-offset`.
const GAP_PX = 12;
const stacks = { top: [], bottom: [] };

function layout(side) {
  const toasts = side === 'top' ? stacks.top : [...stacks.bottom].reverse();
  let offset = 0;
  for (const element of toasts) {
    element.style.setProperty('--toast-offset', `${offset}px`);
    offset += element.getBoundingClientRect().height + GAP_PX;
  }
}

const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => Object.keys(stacks).forEach(layout));

// Places `element` in the stack of `side` ("top" or "bottom"); the returned function
// takes it out again and closes the gap it leaves.
export function stackToast(element, side) {
  stacks[side].push(element);
  resized?.observe(element);
  layout(side);
  return () => {
    resized?.unobserve(element);
    stacks[side] = stacks[side].filter((e) => e !== element);
    layout(side);
  };
}
