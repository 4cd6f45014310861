// The phone's sound: what the listener hears, made small for the socket.
// Every byte of a chunk is carried by the bridge as a number in a JSON text,
// then once per phone over the network, and a phone listens for a dog, not
// for music: 16-bit samples at 16 kHz (32 kB a second) instead of the
// capture's 32-bit floats at 48 kHz (192 kB). The phone page plays them at
// this rate.

import { resampleTo16k, YAMNET_SAMPLE_RATE } from "@/detection/vocalization";

export const PHONE_SOUND_RATE = YAMNET_SAMPLE_RATE;

/**
 * One chunk as the phone takes it: 16-bit little-endian samples at 16 kHz,
 * one channel, no header; values beyond ±1 are clipped. From a whole
 * multiple of 16 kHz each group of samples is averaged (a cheap low-pass, so
 * less of what lies above 8 kHz folds back into what the phone plays); from
 * any other rate it is resampled as the classifier resamples.
 */
export function phoneSound(samples: Float32Array, sampleRate: number): Uint8Array {
  const factor = sampleRate / PHONE_SOUND_RATE;
  let out: Float32Array;
  if (Number.isInteger(factor) && factor >= 1) {
    out = new Float32Array(Math.floor(samples.length / factor));
    for (let i = 0, from = 0; i < out.length; i++) {
      let sum = 0;
      for (let k = 0; k < factor; k++) sum += samples[from++];
      out[i] = sum / factor;
    }
  } else {
    out = resampleTo16k(samples, sampleRate);
  }
  const bytes = new Uint8Array(out.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < out.length; i++) {
    const x = out[i];
    const clipped = x >= 1 ? 1 : x <= -1 ? -1 : x || 0;
    view.setInt16(i * 2, Math.round(clipped * 32767), true);
  }
  return bytes;
}
