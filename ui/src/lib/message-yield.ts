/**
 * A turn of the event loop without a timer's minimum delay (and untouched by
 * tests' fake timers): each call settles after the tasks already queued, such
 * as a render React scheduled for a change just made.
 */
export function messageYield(): () => Promise<void> {
  if (typeof MessageChannel !== "function") return () => new Promise((resolve) => setTimeout(resolve, 0));
  const channel = new MessageChannel();
  const waiting: Array<() => void> = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  return () =>
    new Promise<void>((resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(null);
    });
}
