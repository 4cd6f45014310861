// The phone's sound: each chunk as the listener heard it, one second of
// 32-bit little-endian floats, one channel, nothing around them: the format
// every reader of the monitor's socket takes. Its rate is the capture's; a
// phone reads it from the chunk's length, since a chunk is a second.

/** One chunk's bytes as the socket carries them: the samples as 32-bit little-endian floats. */
export function phoneSound(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(samples.length * 4);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i], true);
  return bytes;
}
