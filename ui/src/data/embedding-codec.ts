// A detection's embedding as stored: 16-bit floats in the machine's byte
// order (little-endian on every machine the app runs on), in Base64, since
// the SQL bridge binds text. Half the size of 32-bit floats; the distances
// they are compared by move by far less than the margin.

import { Float16Array } from "@petamoriken/float16";

export function encodeEmbedding(values: ArrayLike<number>): string {
  const bytes = new Uint8Array(Float16Array.from(values as ArrayLike<number>).buffer);
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

/** The stored text read back; null for none, or for text that is not Base64 of whole 16-bit values. */
export function decodeEmbedding(stored: string | null | undefined): Float32Array | null {
  if (!stored) return null;
  let text: string;
  try {
    text = atob(stored);
  } catch {
    return null;
  }
  if (text.length % 2 !== 0) return null;
  const halves = new Float16Array(text.length / 2);
  const bytes = new Uint8Array(halves.buffer);
  for (let i = 0; i < bytes.length; i++) bytes[i] = text.charCodeAt(i);
  return Float32Array.from(halves);
}
