import { describe, expect, it } from "vitest";
import { recordingProblem } from "./recording-problem";

describe("recordingProblem", () => {
  it.each([
    [
      "Recording stopped: Failed to append to recording /tmp/x/full_recording.webm: No space left on device (os error 28). The recording up to this point is kept.",
      761,
      "The disk is full. The recording up to 12:41 is kept; detection goes on. Free some space to record again.",
    ],
    ["QuotaExceededError: quota exceeded", 5, "The disk is full. The recording up to 0:05 is kept; detection goes on. Free some space to record again."],
    [
      "Recording stopped: the encoder failed. The recording up to this point is kept.",
      3725,
      "The recording stopped at 1:02:05. What was recorded up to then is kept; detection goes on. The next session records again.",
    ],
  ])("%s", (failure, at, sentence) => {
    expect(recordingProblem(failure, at)).toBe(sentence);
  });
});
