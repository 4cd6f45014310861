// Where the live listener hands every one-second chunk to the monitor
// publisher. Until a publisher registers, chunks go nowhere. Forwarding is
// fire-and-forget: a failing publisher never disturbs listening.

type ChunkSink = (samples: Float32Array) => unknown;

let sink: ChunkSink | null = null;

/** The monitor publisher registers its forwarder here; null unregisters. */
export function setAudioChunkSink(next: ChunkSink | null): void {
  sink = next;
}

export function forwardChunkToMonitor(samples: Float32Array): void {
  try {
    const pending = sink?.(samples);
    if (pending instanceof Promise) pending.catch(() => {});
  } catch {
    // ignored: the phone simply misses this second of sound
  }
}
