// A restless period counts once, as it is recognized, however the seconds
// arrive: one step at a time as the live measure grows.
import { describe, expect, it } from "vitest";
import { RestlessOnsets } from "./restless-onsets";

const M = 0.05; // moving
const Q = 0; // still

describe("restless period starts from the live seconds", () => {
  it.each([
    { name: "a still scene: none", seconds: [Q, Q, Q, Q, Q], starts: [] },
    { name: "two moving seconds are a twitch, not a period", seconds: [Q, M, M, Q, Q], starts: [] },
    { name: "the third moving second makes a period, counted at its start", seconds: [Q, M, M, M, M, M], starts: [[3, 1000]] },
    { name: "a pause of 8 s joins the next bout on: counted once", seconds: [M, M, M, ...Array(8).fill(Q), M, M, M], starts: [[2, 0]] },
    {
      name: "a pause of 9 s: a new period, counted again",
      seconds: [M, M, M, ...Array(9).fill(Q), M, M, M],
      starts: [[2, 0], [14, 12000]],
    },
  ])("$name", ({ seconds, starts }) => {
    const onsets = new RestlessOnsets();
    const seen: number[][] = [];
    for (let n = 1; n <= seconds.length; n++) for (const startMs of onsets.update(seconds.slice(0, n))) seen.push([n - 1, startMs]);
    expect(seen).toEqual(starts);
  });

  it("answers a session's periods at once when first asked late", () => {
    expect(new RestlessOnsets().update([M, M, M, ...Array(10).fill(Q), M, M, M])).toEqual([0, 13000]);
  });
});
