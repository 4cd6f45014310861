// Fitting the alert's picture within 200 kB by stepping quality, then size, down.
import { describe, expect, it } from "vitest";
import { SNAPSHOT_MAX_BYTES, SNAPSHOT_STEPS, base64Bytes, fitJpeg } from "./alert-snapshot";

describe("base64Bytes", () => {
  it.each([
    ["", 0],
    ["QQ==", 1],
    ["QUI=", 2],
    ["QUJD", 3],
    [btoa("x".repeat(200_000)), 200_000],
  ])("%s… decodes to %i bytes", (text, bytes) => expect(base64Bytes(text)).toBe(bytes));
});

describe("fitJpeg", () => {
  /** An encoder whose picture at each step is `sizes[i]` bytes; it records the steps it was asked for. */
  const encoder = (sizes: (number | null)[]) => {
    const asked: string[] = [];
    const encode = (maxWidth: number, quality: number) => {
      const size = sizes[asked.length];
      asked.push(`${maxWidth}@${quality}`);
      return size === null ? null : btoa("x".repeat(size));
    };
    return { encode, asked };
  };
  const steps = SNAPSHOT_STEPS.map((s) => `${s.maxWidth}@${s.quality}`);

  it.each([
    { name: "the first try fits", sizes: [150_000], tries: 1, fits: 150_000 },
    { name: "exactly the limit fits", sizes: [SNAPSHOT_MAX_BYTES], tries: 1, fits: SNAPSHOT_MAX_BYTES },
    { name: "one byte over steps down", sizes: [SNAPSHOT_MAX_BYTES + 1, 120_000], tries: 2, fits: 120_000 },
    { name: "down to the smallest", sizes: [900_000, 700_000, 500_000, 300_000, 250_000, 90_000], tries: 6, fits: 90_000 },
    { name: "nothing fits: no picture", sizes: [900_000, 700_000, 500_000, 300_000, 250_000, 210_000], tries: 6, fits: null },
    { name: "no picture yet", sizes: [null], tries: 1, fits: null },
  ])("$name", ({ sizes, tries, fits }) => {
    const { encode, asked } = encoder(sizes);
    const result = fitJpeg(encode);
    expect(result === null ? null : base64Bytes(result)).toBe(fits);
    expect(asked).toEqual(steps.slice(0, tries));
  });
});
