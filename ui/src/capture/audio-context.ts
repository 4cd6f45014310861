// The page's one audio context for capture, shared by the listener and the
// recorder. Each context is a rendering thread of its own that the webview
// wakes for every 128-sample block, and in WebKitGTK an output pipeline of
// its own too: two of them (the listener's at the system's rate, the
// recorder's at 48 kHz, resampling the same microphone differently) cost
// twice the wake-ups for the same sound. So the users share one context,
// each with its own source and worklet node in it; the context closes when
// the last user lets go.
//
// Its rate is the classifier's, 16 kHz: at 48 kHz the context woke 375
// times a second, and its rendering and output threads cost the web process
// about 4 % of a core more than at 16 kHz (125 wake-ups), for sound the
// classifier resampled to 16 kHz and the phone takes at 16 kHz anyway. The
// recording's Opus sound is wideband then (up to 8 kHz), which holds a bark.

export const CAPTURE_SAMPLE_RATE = 16_000;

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
