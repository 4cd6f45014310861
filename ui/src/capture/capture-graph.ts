// The page side of audio capture: microphone → media-stream source →
// audio-level-processor worklet → (silent) output, in the page's shared
// capture context (48 kHz; the recorder's sound tap runs in the same one).

import { acquireAudioContext } from "./audio-context";

export const WORKLET_MODULE_URL = "/audio-processor.js";
export const WORKLET_PROCESSOR = "audio-level-processor";

export type WorkletMessage =
  | { type: "level"; rms: number }
  /** `endFrame`: the context frame just past the chunk's last sample. */
  | { type: "audio_chunk"; samples: Float32Array; sourceSampleRate: number; endFrame?: number };

export interface CaptureGraph {
  readonly sampleRate: number;
  /** The audio context's state ("running", "suspended", "closed"), so a stopped capture is noticed. */
  state?(): string;
  /** Asks a suspended context to run again. */
  resume?(): Promise<void>;
  /** Ends the worklet (dropping its partial chunk) and lets go of the context, which closes with its last user. */
  close(): Promise<void>;
}

export type BuildCaptureGraph = (stream: MediaStream, onMessage: (message: WorkletMessage) => void) => Promise<CaptureGraph>;

export const buildCaptureGraph: BuildCaptureGraph = async (stream, onMessage) => {
  const hold = acquireAudioContext();
  const { context } = hold;
  try {
    await hold.addModule(WORKLET_MODULE_URL);
    const source = context.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(context, WORKLET_PROCESSOR);
    node.port.onmessage = (event: MessageEvent<WorkletMessage>) => onMessage(event.data);
    source.connect(node);
    node.connect(context.destination);
    return {
      sampleRate: context.sampleRate,
      state: () => context.state,
      resume: () => context.resume(),
      close() {
        node.port.onmessage = null;
        source.disconnect();
        node.disconnect();
        return hold.release();
      },
    };
  } catch (error) {
    void hold.release().catch(() => {});
    throw error;
  }
};
