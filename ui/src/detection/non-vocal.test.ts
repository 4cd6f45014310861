import { describe, expect, it } from "vitest";
import { nonVocalPeak, withNonVocalVeto } from "./non-vocal";
import { resultFromRawScores } from "./vocalization";

/** Two patches of 521 scores, with `set` as [class, score] in the second. */
function scores(set: [number, number][]): Float32Array {
  const values = new Float32Array(2 * 521);
  for (const [index, score] of set) values[521 + index] = score;
  return values;
}

describe("the growl veto", () => {
  it.each([
    // name, dog scores (class → score), non-vocal classes, detected after the veto
    ["a growl that snoring outscores", { 74: 0.4 }, [[38, 0.5]], false],
    ["a growl that purring outscores", { 74: 0.35 }, [[77, 0.6]], false],
    ["a growl that breathing or panting outscores", { 74: 0.35 }, [[36, 0.2], [40, 0.4]], false],
    ["a growl louder than the snoring stays", { 74: 0.5 }, [[38, 0.4]], true],
    ["a tie stays", { 74: 0.4 }, [[38, 0.4]], true],
    ["a bark is never vetoed", { 70: 0.6 }, [[38, 0.9]], true],
    ["other classes do not veto", { 74: 0.4 }, [[0, 0.9], [69, 0.9]], true],
  ] as const)("%s", (_name, dog, nonVocal, detected) => {
    const values = scores(nonVocal.map(([c, v]) => [c, v]));
    const result = withNonVocalVeto(resultFromRawScores(dog), nonVocalPeak(values, [2, 521]));
    expect(result.detected).toBe(detected);
  });

  it("keeps an undetected result as it is and the vetoed one's scores for the record", () => {
    const quiet = resultFromRawScores({ 74: 0.1 });
    expect(withNonVocalVeto(quiet, 0.9)).toBe(quiet);
    const vetoed = withNonVocalVeto(resultFromRawScores({ 74: 0.4 }), 0.5);
    expect(vetoed).toMatchObject({ detected: false, eventType: "growl", confidence: 0.4, classScores: { growl: 0.4 } });
  });
});
