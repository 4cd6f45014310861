import { describe, expect, it } from "vitest";
import { decodeEmbedding, encodeEmbedding } from "./embedding-codec";

describe("stored embeddings", () => {
  it("keep 1024 values to half precision in 2 bytes each", () => {
    const values = Float32Array.from({ length: 1024 }, (_, i) => Math.sin(i) * (i % 7));
    const stored = encodeEmbedding(values);
    expect(atob(stored).length).toBe(2048);
    const back = decodeEmbedding(stored)!;
    expect(back.length).toBe(1024);
    // Half precision keeps 11 significant bits.
    for (let i = 0; i < values.length; i++) expect(Math.abs(back[i] - values[i])).toBeLessThanOrEqual(Math.abs(values[i]) / 1024 + 1e-7);
  });

  it.each([
    ["nothing stored", null],
    ["an empty text", ""],
    ["not Base64", "not base64!"],
    ["an odd number of bytes", btoa("abc")],
  ])("%s reads as no embedding", (_name, stored) => {
    expect(decodeEmbedding(stored)).toBeNull();
  });
});
