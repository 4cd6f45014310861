// Repeating callbacks of one period that run together, in one task. Every
// timer the webview runs is a wake-up of the page's main thread (and of the
// event loop behind it); the session's camera users (the recorder, the
// phone's pictures, the motion meter) each want five ticks a second, and on
// three timers of their own they woke the page fifteen times a second at
// three phases, and the shared picture was drawn by whichever came first.
// On one timer, the first of them draws the camera and the others read that
// same drawing in the same task.
//
// A group belongs to the timer functions it was started with, so a test that
// swaps the clock (fake timers) never joins a group on another clock.

interface Group {
  timer: ReturnType<typeof setInterval>;
  callbacks: Array<() => void>;
  clear: typeof clearInterval;
}

const groups = new WeakMap<typeof setInterval, Map<number, Group>>();

function runAll(callbacks: ReadonlyArray<() => void>): void {
  // A copy: a callback may leave (or another join) during the tick.
  for (const callback of [...callbacks]) {
    if (!callbacks.includes(callback)) continue;
    try {
      callback();
    } catch (error) {
      // One failing user neither stops the others nor goes unreported.
      if (typeof reportError === "function") reportError(error);
      else console.error(error);
    }
  }
}

/**
 * Calls `callback` every `ms`, in the same task as every other callback of
 * that period (in the order they joined). Answers the function that stops it;
 * the group's timer ends with its last callback.
 */
export function everyInterval(ms: number, callback: () => void): () => void {
  const set = globalThis.setInterval;
  const clear = globalThis.clearInterval;
  let byPeriod = groups.get(set);
  if (!byPeriod) groups.set(set, (byPeriod = new Map()));
  const periods = byPeriod;
  let group = periods.get(ms);
  if (!group) {
    const callbacks: Array<() => void> = [];
    // Called on the global object: a webview refuses a timer function called on anything else.
    group = { callbacks, clear, timer: set.call(globalThis, () => runAll(callbacks), ms) };
    periods.set(ms, group);
  }
  const joined = group;
  // Its own entry, so one callback joining twice leaves once per stop.
  const entry = () => callback();
  joined.callbacks.push(entry);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    const at = joined.callbacks.indexOf(entry);
    if (at >= 0) joined.callbacks.splice(at, 1);
    if (joined.callbacks.length > 0) return;
    joined.clear.call(globalThis, joined.timer);
    if (periods.get(ms) === joined) periods.delete(ms);
  };
}
