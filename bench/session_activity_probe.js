// What the page's main thread does while a session runs, by activity: how
// often each kind of callback runs and how long its own script takes
// (animation frames, timers by their delay, messages from worklets and
// workers), the bridge calls by command with the bytes they carry, the
// canvas drawings and JPEG encodings, the frames handed to the encoders, and
// React's commits (through the developer-tools hook production React calls
// on each commit). Installed before the page's own scripts as a WebKit user
// script; `window.__activityProbe.snapshot()` answers the running totals, so
// a benchmark takes two and subtracts.
//
// A callback's time is its own synchronous run: the microtasks it queues (a
// React render of a store change, for one) run after it and are not in it.
(() => {
  if (window.__activityProbe) return;
  const totals = {};
  const add = (key, ms) => {
    const entry = (totals[key] ??= { count: 0, ms: 0, bytes: 0 });
    entry.count++;
    entry.ms += ms;
    return entry;
  };
  const timed = (key, fn, self, args) => {
    const t = performance.now();
    try {
      return fn.apply(self, args);
    } finally {
      add(key, performance.now() - t);
    }
  };
  const wrapMethod = (proto, name, key) => {
    const native = proto?.[name];
    if (typeof native !== "function") return;
    proto[name] = function (...args) {
      return timed(key, native, this, args);
    };
  };

  const nativeRaf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return nativeRaf.call(this, (time) => timed("raf", callback, undefined, [time]));
  };
  for (const name of ["setTimeout", "setInterval"]) {
    const native = window[name];
    window[name] = function (callback, delay = 0, ...rest) {
      if (typeof callback !== "function") return native.call(this, callback, delay, ...rest);
      const key = `timer ${Math.round(Number(delay) || 0)}ms`;
      return native.call(this, (...args) => timed(key, callback, undefined, args), delay, ...rest);
    };
  }

  // Message handlers of worklet ports and workers, set as onmessage or added as listeners.
  const wrapMessages = (Target, key) => {
    if (typeof Target !== "function") return;
    const proto = Target.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(proto, "onmessage");
    if (descriptor?.set) {
      const handlers = new WeakMap();
      Object.defineProperty(proto, "onmessage", {
        configurable: true,
        get() {
          return handlers.get(this) ?? null;
        },
        set(handler) {
          handlers.set(this, handler);
          descriptor.set.call(this, typeof handler === "function" ? (event) => timed(key, handler, this, [event]) : handler);
        },
      });
    }
    const nativeAdd = proto.addEventListener;
    const wrapped = new WeakMap();
    proto.addEventListener = function (type, listener, options) {
      if (type !== "message" || typeof listener !== "function") return nativeAdd.call(this, type, listener, options);
      let w = wrapped.get(listener);
      if (!w) {
        w = function (event) {
          return timed(key, listener, this, [event]);
        };
        wrapped.set(listener, w);
      }
      return nativeAdd.call(this, type, w, options);
    };
    const nativeRemove = proto.removeEventListener;
    proto.removeEventListener = function (type, listener, options) {
      return nativeRemove.call(this, type, (type === "message" && wrapped.get(listener)) || listener, options);
    };
  };
  wrapMessages(window.MessagePort, "message from a port (worklet)");
  wrapMessages(window.Worker, "message from a worker");

  wrapMethod(window.CanvasRenderingContext2D?.prototype, "drawImage", "canvas drawImage");
  wrapMethod(window.HTMLCanvasElement?.prototype, "toDataURL", "canvas toDataURL");
  wrapMethod(window.VideoEncoder?.prototype, "encode", "VideoEncoder.encode");
  wrapMethod(window.AudioEncoder?.prototype, "encode", "AudioEncoder.encode");
  if (typeof window.VideoFrame === "function") {
    const Native = window.VideoFrame;
    window.VideoFrame = new Proxy(Native, {
      construct(target, args, newTarget) {
        const t = performance.now();
        try {
          return Reflect.construct(target, args, newTarget);
        } finally {
          add("new VideoFrame", performance.now() - t);
        }
      },
    });
  }

  // The bridge: each call is one JSON string {"cmd":…,"args":…}.
  // The handler's wrapper is held here: WebKit hands out a new one, without
  // the counting postMessage, once the page no longer holds the old.
  let bridgeHandler = null;
  const wrapBridge = () => {
    const handler = window.webkit?.messageHandlers?.houndlog;
    if (bridgeHandler || !handler) return;
    bridgeHandler = handler;
    const native = handler.postMessage;
    handler.postMessage = function (message) {
      const text = String(message);
      const cmd = /^\{"cmd":"([^"]*)"/.exec(text)?.[1] ?? "?";
      const entry = add(`bridge ${cmd}`, 0);
      entry.bytes += text.length;
      return native.call(this, message);
    };
  };
  wrapBridge();
  document.addEventListener("DOMContentLoaded", wrapBridge);

  // React's commits, counted through the developer-tools hook.
  if (!window.__REACT_DEVTOOLS_GLOBAL_HOOK__) {
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE: () => {},
      onScheduleFiberRoot: () => {},
      onCommitFiberUnmount: () => {},
      onPostCommitFiberRoot: () => {},
      onCommitFiberRoot: () => {
        add("react commit", 0);
      },
    };
  }

  window.__activityProbe = {
    snapshot() {
      wrapBridge();
      return JSON.parse(JSON.stringify(totals));
    },
  };
})();
