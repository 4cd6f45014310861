import { describe, expect, it } from "vitest";
import { EpisodeTracker, episodeRuleProblem, episodesOf, typesOf, type Detection, type EpisodeRule } from "./episodes";

const at = (seconds: number, type: Detection["type"] = "bark"): Detection => ({ offsetMs: seconds * 1000, type, confidence: 0.9 });
const rule: EpisodeRule = { vocalizations: 3, windowSeconds: 60 };

describe("distress episodes of a finished session", () => {
  it.each([
    ["exactly N within W", [10, 30, 50], 600, [[10, 50, 3, false]]],
    ["N − 1 within W", [10, 30], 600, []],
    ["N spanning exactly W (the edge counts)", [0, 30, 60], 600, [[0, 60, 3, false]]],
    ["N spanning just over W", [0, 30, 60.001], 600, []],
    ["the window slides: the first bark is too old, the next three make it", [0, 70, 80, 90], 600, [[70, 90, 3, false]]],
    ["detections within W of the last keep the episode going", [0, 10, 20, 75, 130], 600, [[0, 130, 5, false]]],
    ["a quiet spell longer than W ends it; a new one needs N again", [0, 10, 20, 90, 200, 210, 220], 600, [
      [0, 20, 3, false],
      [200, 220, 3, false],
    ]],
    ["the session finishing inside an episode ends it there", [0, 10, 20, 40], 50, [[0, 50, 4, true]]],
    ["detections out of order are taken in time order", [50, 10, 30], 600, [[10, 50, 3, false]]],
  ])("%s", (_name, seconds, sessionEnd, expected) => {
    const episodes = episodesOf(seconds.map((s) => at(s)), sessionEnd * 1000, rule);
    expect(episodes.map((e) => [e.startMs / 1000, e.endMs / 1000, e.detections.length, e.cutBySessionEnd])).toEqual(expected);
  });

  it("one detection is an episode when the rule asks for one", () => {
    expect(episodesOf([at(5)], 60_000, { vocalizations: 1, windowSeconds: 10 }).map((e) => e.startMs)).toEqual([5000]);
  });

  it("counts the types an episode heard", () => {
    const [episode] = episodesOf([at(1, "bark"), at(2, "howl"), at(3, "bark"), at(4, "whimper")], 60_000, rule);
    expect(typesOf(episode)).toEqual([["bark", 2], ["howl", 1], ["whimper", 1]]);
  });
});

describe("distress episodes live", () => {
  it("says when an episode starts (with the detection that completed it) and when its quiet ends it", () => {
    const tracker = new EpisodeTracker(rule);
    expect(tracker.add(at(0))).toEqual([]);
    expect(tracker.add(at(20))).toEqual([]);
    const started = tracker.add(at(40));
    expect(started.map((c) => [c.kind, c.episode.startMs])).toEqual([["started", 0]]);
    expect(tracker.advance(100_000)).toEqual([]); // exactly W after the last detection: not over yet
    expect(tracker.advance(100_001).map((c) => [c.kind, c.episode.endMs])).toEqual([["ended", 40_000]]);
    expect(tracker.finish(200_000)).toEqual([]);
  });

  it("ends an outlasted episode before a late detection counts toward the next", () => {
    const tracker = new EpisodeTracker({ vocalizations: 1, windowSeconds: 10 });
    tracker.add(at(0));
    expect(tracker.add(at(30)).map((c) => [c.kind, c.episode.startMs])).toEqual([
      ["ended", 0],
      ["started", 30_000],
    ]);
  });
});

describe("the episode rule's limits", () => {
  it.each([
    [{ vocalizations: 1, windowSeconds: 10 }, null],
    [{ vocalizations: 10, windowSeconds: 600 }, null],
    [{ vocalizations: 0, windowSeconds: 60 }, "vocalizations must be a whole number from 1 to 10"],
    [{ vocalizations: 11, windowSeconds: 60 }, "vocalizations must be a whole number from 1 to 10"],
    [{ vocalizations: 2.5, windowSeconds: 60 }, "vocalizations must be a whole number from 1 to 10"],
    [{ vocalizations: 3, windowSeconds: 9 }, "windowSeconds must be a whole number from 10 to 600"],
    [{ vocalizations: 3, windowSeconds: 601 }, "windowSeconds must be a whole number from 10 to 600"],
  ])("%o → %s", (r, problem) => {
    expect(episodeRuleProblem(r)).toBe(problem);
  });

  it("a tracker refuses a rule out of its limits", () => {
    expect(() => new EpisodeTracker({ vocalizations: 0, windowSeconds: 60 })).toThrow("vocalizations must be");
  });
});
