// The page's one audio context for capture, shared by the listener and the
// recorder. Each context is a rendering thread of its own that the webview
// wakes for every 128-sample block, and in WebKitGTK an output pipeline of
// its own too: two of them (the listener's at the system's rate, the
// recorder's at 48 kHz, resampling the same microphone differently) cost
// twice the wake-ups for the same sound. So the users share one context,
// each with its own source and worklet node in it; the context closes when
// the last user lets go.
//
// Its rate is 48 kHz. At the classifier's 16 kHz its threads woke a third as
// often (about 4 % of a core less in the window), but the detector then
// hears the browser's own resampling instead of ours, and it heard the
// household sounds the owner teaches it (a cat's purr) differently from the
// recordings its rule was measured on; the recording's sound also lost all
// above 8 kHz. That trade waits for a measurement of the detector on live
// 16 kHz capture.

export const CAPTURE_SAMPLE_RATE = 48_000;

export interface AudioContextHold {
  readonly context: AudioContext;
  /** Loads a worklet module once per context, however many users ask for it. */
  addModule(url: string): Promise<void>;
  /** This user is done; the last one closes the context. Idempotent. */
  release(): Promise<void>;
}

interface Shared {
  context: AudioContext;
  users: number;
  modules: Map<string, Promise<void>>;
}

let current: Shared | null = null;

export type CreateAudioContext = () => AudioContext;

const createCaptureContext: CreateAudioContext = () => new AudioContext({ sampleRate: CAPTURE_SAMPLE_RATE });

/**
 * A hold on the shared context; a new one is made when none is open (or the
 * system closed the last one, which every user then notices by its state).
 */
export function acquireAudioContext(create: CreateAudioContext = createCaptureContext): AudioContextHold {
  if (!current || current.context.state === "closed") current = { context: create(), users: 0, modules: new Map() };
  const shared = current;
  shared.users++;
  let released = false;
  return {
    context: shared.context,
    addModule(url) {
      let loading = shared.modules.get(url);
      if (!loading) {
        loading = shared.context.audioWorklet.addModule(url);
        shared.modules.set(url, loading);
        // A failed load may be tried again by the next user.
        loading.catch(() => shared.modules.delete(url));
      }
      return loading;
    },
    release() {
      if (released) return Promise.resolve();
      released = true;
      if (--shared.users > 0) return Promise.resolve();
      if (current === shared) current = null;
      return shared.context.state === "closed" ? Promise.resolve() : shared.context.close();
    },
  };
}
