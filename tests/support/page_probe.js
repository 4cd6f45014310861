// What a page holds on to while it runs: event listeners on targets still
// alive, audio contexts still open and the audio nodes made in them, object
// URLs not revoked, intervals not cleared, DOM elements, and TF.js's tensors.
// Installed before the page's own scripts (a WebKit user script in the window
// benchmark, an init script in Chromium), so nothing of the app changes;
// `window.__pageProbe.snapshot()` answers the counts.
//
// Targets and contexts are held weakly: a listener on an element that was
// collected is not counted, so only what the page really keeps adds up.
// Listeners added with `once` remove themselves and are not counted.
(() => {
  if (window.__pageProbe) return;

  const targets = new Set(); // WeakRef of every target with counted listeners
  const listenersOf = new WeakMap(); // target -> Map("type|capture" -> Set(listener))
  const addedAt = new WeakMap(); // listener -> the stack that added it, for finding who keeps one
  const nativeAdd = EventTarget.prototype.addEventListener;
  const nativeRemove = EventTarget.prototype.removeEventListener;
  const captureOf = (options) => (typeof options === "boolean" ? options : !!options?.capture);
  const forget = (target, key, listener) => {
    const byKey = listenersOf.get(target);
    byKey?.get(key)?.delete(listener);
  };
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    nativeAdd.call(this, type, listener, options);
    if (!listener || (typeof options === "object" && options?.once)) return;
    const signal = typeof options === "object" ? options?.signal : undefined;
    if (signal?.aborted) return;
    let byKey = listenersOf.get(this);
    if (!byKey) {
      byKey = new Map();
      listenersOf.set(this, byKey);
      targets.add(new WeakRef(this));
    }
    const key = `${type}|${captureOf(options)}`;
    if (!byKey.has(key)) byKey.set(key, new Set());
    byKey.get(key).add(listener);
    addedAt.set(listener, new Error().stack?.split("\n").slice(2, 8).join("\n"));
    if (signal) nativeAdd.call(signal, "abort", () => forget(this, key, listener), { once: true });
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    nativeRemove.call(this, type, listener, options);
    forget(this, `${type}|${captureOf(options)}`, listener);
  };

  function countListeners(stacksOf) {
    let total = 0;
    const byType = {};
    const stacks = [];
    for (const ref of targets) {
      const target = ref.deref();
      if (!target) {
        targets.delete(ref);
        continue;
      }
      for (const [key, set] of listenersOf.get(target) ?? []) {
        if (set.size === 0) continue;
        total += set.size;
        const name = `${target.constructor?.name ?? "?"}:${key.split("|")[0]}`;
        byType[name] = (byType[name] ?? 0) + set.size;
        if (stacksOf?.includes(name)) for (const listener of set) stacks.push(`${name}\n${addedAt.get(listener)}`);
      }
    }
    return { total, byType, stacks };
  }

  // Audio: every context made, and every node made in it (by a create…
  // method or a node constructor).
  const contexts = new Set(); // WeakRef of every context
  const nodesIn = new WeakMap(); // context -> number of nodes made in it
  let contextsMade = 0;
  const countNode = (node) => {
    const context = node?.context;
    if (context) nodesIn.set(context, (nodesIn.get(context) ?? 0) + 1);
    return node;
  };
  const counted = (Native, onMade) =>
    new Proxy(Native, {
      construct(target, args, newTarget) {
        return onMade(Reflect.construct(target, args, newTarget));
      },
    });
  for (const name of ["AudioContext", "OfflineAudioContext"]) {
    const Native = window[name];
    if (typeof Native !== "function") continue;
    window[name] = new Proxy(Native, {
      construct(target, args, newTarget) {
        const context = Reflect.construct(target, args, newTarget);
        contexts.add(new WeakRef(context));
        nodesIn.set(context, 0);
        contextsMade++;
        return context;
      },
    });
  }
  // The media-stream sources are made by AudioContext's own methods, the rest by BaseAudioContext's.
  const prototypes = [window.BaseAudioContext?.prototype, window.AudioContext?.prototype].filter(Boolean);
  if (typeof AudioNode === "function") {
    for (const proto of prototypes) {
      for (const name of Object.getOwnPropertyNames(proto)) {
        if (!name.startsWith("create") || name === "createBuffer" || name === "createPeriodicWave") continue;
        const native = Object.getOwnPropertyDescriptor(proto, name).value;
        if (typeof native !== "function") continue;
        proto[name] = function (...args) {
          return countNode(native.apply(this, args));
        };
      }
    }
    for (const name of Object.getOwnPropertyNames(window)) {
      if (!name.endsWith("Node") || name === "AudioNode") continue;
      const Native = window[name];
      if (typeof Native === "function" && Native.prototype instanceof AudioNode) window[name] = counted(Native, countNode);
    }
  }
  function countAudio() {
    let open = 0;
    let nodes = 0;
    for (const ref of contexts) {
      const context = ref.deref();
      if (!context) {
        contexts.delete(ref);
        continue;
      }
      if (context.state === "closed") continue;
      open++;
      nodes += nodesIn.get(context) ?? 0;
    }
    return { contextsMade, openContexts: open, nodesInOpenContexts: nodes };
  }

  // Object URLs and intervals.
  const urls = new Set();
  const nativeCreateUrl = URL.createObjectURL;
  const nativeRevokeUrl = URL.revokeObjectURL;
  URL.createObjectURL = (object) => {
    const url = nativeCreateUrl(object);
    urls.add(url);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    urls.delete(url);
    nativeRevokeUrl(url);
  };
  const intervals = new Set();
  const nativeSetInterval = window.setInterval;
  const nativeClearInterval = window.clearInterval;
  window.setInterval = function (...args) {
    const id = nativeSetInterval.apply(this, args);
    intervals.add(id);
    return id;
  };
  window.clearInterval = function (id) {
    intervals.delete(id);
    return nativeClearInterval.call(this, id);
  };

  window.__pageProbe = {
    /** The counts; `stacksOf` names listener kinds ("Window:resize") whose adding stacks to include. */
    snapshot(stacksOf = []) {
      const engine = window._tfengine;
      const memory = engine ? engine.memory() : null;
      const listeners = countListeners(stacksOf);
      return {
        tensors: memory ? memory.numTensors : null,
        tensorBytes: memory ? memory.numBytes : null,
        listeners: listeners.total,
        listenersByType: listeners.byType,
        listenerStacks: listeners.stacks,
        ...countAudio(),
        objectUrls: urls.size,
        intervals: intervals.size,
        elements: document.getElementsByTagName("*").length,
      };
    },
  };
})();
