// Decoding a sound file's bytes with the webview's own audio decoder, on a
// fresh audio context that is closed once the decoding is over.

/** The rate of the WAV files the native core extracts, and the classifier's input rate. */
export const EXTRACTED_SAMPLE_RATE = 16000;

function openContext(sampleRate: number): AudioContext {
  // Decoding returns audio at the context's rate. A context at the file's own
  // rate spares a resampling on the way in (and another to 16 kHz before
  // classification) and holds a long recording in a third of the memory.
  try {
    return new AudioContext({ sampleRate });
  } catch {
    return new AudioContext();
  }
}

export async function decodeAudioBytes(bytes: Uint8Array, sampleRate = EXTRACTED_SAMPLE_RATE): Promise<AudioBuffer> {
  const context = openContext(sampleRate);
  try {
    // decodeAudioData takes (and detaches) an ArrayBuffer of exactly the file.
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
    return await context.decodeAudioData(buffer);
  } finally {
    context.close().catch(() => {});
  }
}
