import { describe, expect, it } from "vitest";
import { judgedProbablyNot, PROBABLY_NOT_MARGIN, PROBABLY_NOT_NEAREST } from "./nearest-example";

/** A unit vector in the plane of the first two axes at `degrees`, in 1024 values: cosine distances are 1 − cos(angle). */
function at(degrees: number): Float32Array {
  const v = new Float32Array(1024);
  v[0] = Math.cos((degrees * Math.PI) / 180);
  v[1] = Math.sin((degrees * Math.PI) / 180);
  return v;
}
/** The angle whose cosine distance is `d`. */
const angleFor = (d: number) => (Math.acos(1 - d) * 180) / Math.PI;

const dismissed = at(0);

describe("the nearest-example decision", () => {
  it.each([
    // name, detection's angle, kept examples' angles, probably not
    ["next to a dismissed sound, far from every kept one", 5, [90], true],
    ["nearer a kept one than the dismissed one", 40, [45], false],
    ["nearer the dismissed one, but by less than the margin", angleFor(0.1), [angleFor(0.1) + angleFor(0.15)], false],
    ["nothing kept yet, and close to the dismissed one", angleFor(PROBABLY_NOT_NEAREST - 0.01), [], true],
    ["nothing kept yet, and not close to the dismissed one", angleFor(PROBABLY_NOT_NEAREST + 0.01), [], false],
  ] as const)("%s", (_name, angle, kept, expected) => {
    expect(judgedProbablyNot(at(angle), { falseAlarms: [dismissed], kept: kept.map(at) })).toBe(expected);
  });

  it("decides by the margin: just past it and just short of it", () => {
    // Dismissed at distance 0.05, kept at 0.05 + margin ± 0.01.
    const detection = at(angleFor(0.05));
    const keptAt = (d: number) => at(angleFor(0.05) - angleFor(d));
    expect(judgedProbablyNot(detection, { falseAlarms: [dismissed], kept: [keptAt(0.05 + PROBABLY_NOT_MARGIN + 0.01)] })).toBe(true);
    expect(judgedProbablyNot(detection, { falseAlarms: [dismissed], kept: [keptAt(0.05 + PROBABLY_NOT_MARGIN - 0.01)] })).toBe(false);
  });

  it.each([
    ["no dismissed example", { falseAlarms: [], kept: [] }, at(0)],
    ["no embedding for the detection", { falseAlarms: [dismissed], kept: [] }, null],
  ])("counts the detection with %s", (_name, examples, embedding) => {
    expect(judgedProbablyNot(embedding, examples)).toBe(false);
  });
});
