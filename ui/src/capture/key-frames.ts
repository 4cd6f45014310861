// When the recorder asks the encoder for a key frame. The recording promises
// one at least every few seconds: a clip is cut by seeking to the key frame
// before its start and decoding from there, and what a crash leaves of the
// file plays from a key frame. Counting pictures does not keep the promise:
// a busy machine skips pictures, and at one picture a second "every tenth
// picture" meant a key frame every ten seconds or more (8 s apart in a
// window recording at load 6).

/** Whether the picture stamped `timestampUs` should be a key frame, given the last key frame's stamp. */
export function keyFrameDue(timestampUs: number, lastKeyUs: number | null, intervalSec: number): boolean {
  return lastKeyUs === null || timestampUs - lastKeyUs >= intervalSec * 1_000_000;
}
