// The capture-time comment inside a published JPEG: written where decoders
// skip it, read back exactly, and never confused with other comments.
import { describe, expect, it } from "vitest";
import { jpegStamp, stampJpeg } from "./frame-stamp";

// A start-of-image, an APP0 segment of 4 bytes, an end-of-image.
const jpeg = Uint8Array.of(0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x4a, 0x46, 0xff, 0xd9);
const comment = (text: string) => Uint8Array.of(0xff, 0xd8, 0xff, 0xfe, 0, text.length + 2, ...[...text].map((c) => c.charCodeAt(0)), 0xff, 0xd9);

/** The segments after the start-of-image, as a decoder walks them: marker and length. */
function segments(bytes: Uint8Array): [number, number][] {
  const out: [number, number][] = [];
  for (let i = 2; i + 3 < bytes.length && bytes[i + 1] !== 0xd9; i += 2 + ((bytes[i + 2] << 8) | bytes[i + 3])) {
    out.push([bytes[i + 1], (bytes[i + 2] << 8) | bytes[i + 3]]);
  }
  return out;
}

describe("stampJpeg", () => {
  it("puts the stamp in a comment right after the start-of-image and keeps every other byte", () => {
    const stamped = stampJpeg(jpeg, 1_766_151_234_567.4);
    expect(jpegStamp(stamped)).toBe(1_766_151_234_567);
    expect(segments(stamped)).toEqual([
      [0xfe, 2 + "houndlog-captured-at=1766151234567".length],
      [0xe0, 4],
    ]);
    expect([...stamped.subarray(stamped.length - jpeg.length + 2)]).toEqual([...jpeg.subarray(2)]);
  });

  it.each([
    ["not a JPEG", Uint8Array.of(0x89, 0x50, 0x4e, 0x47), 1000],
    ["too short", Uint8Array.of(0xff), 1000],
    ["no time", jpeg, Number.NaN],
  ])("leaves bytes alone when %s", (_name, bytes, at) => {
    expect(stampJpeg(bytes, at)).toBe(bytes);
  });
});

describe("jpegStamp", () => {
  it.each([
    ["an unstamped JPEG", jpeg],
    ["another program's comment", comment("made with a camera")],
    ["a stamp that is no number", comment("houndlog-captured-at=12ab")],
    ["an empty stamp", comment("houndlog-captured-at=")],
    ["a comment cut short", comment("houndlog-captured-at=123").subarray(0, 12)],
  ])("finds none in %s", (_name, bytes) => {
    expect(jpegStamp(bytes)).toBeNull();
  });
});
