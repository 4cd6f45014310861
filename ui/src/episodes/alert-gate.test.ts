import { describe, expect, it } from "vitest";
import { AlertGate, alertRuleProblem, DEFAULT_ALERT_RULE, type AlertRule } from "./alert-gate";

const MIN = 60_000;
type Step = [minutes: number, startsEpisode: boolean];

/** Each step's decisions, written "episode sent", "episode cooling down", "first detection quiet mode"… */
function run(rule: Partial<AlertRule>, steps: Step[]): string[][] {
  const gate = new AlertGate({ ...DEFAULT_ALERT_RULE, ...rule });
  return steps.map(([minutes, starts]) =>
    gate.detection(minutes * MIN, starts).map((d) => `${d.kind} ${d.sent ? "sent" : d.heldBack}`),
  );
}

describe("which episodes reach the owner", () => {
  it.each<[string, Partial<AlertRule>, Step[], string[][]]>([
    ["one alert per episode, as it starts", {}, [[0, false], [0.5, true], [0.7, false]], [[], ["episode sent"], []]],
    ["an episode inside the cool-down is kept, not sent", {}, [[1, true], [9, true]], [["episode sent"], ["episode cooling down"]]],
    ["an episode exactly at the cool-down's end is sent", {}, [[1, true], [11, true]], [["episode sent"], ["episode sent"]]],
    ["the cool-down runs from the last alert sent, not from a held-back episode", {}, [[0, true], [8, true], [10, true]], [
      ["episode sent"],
      ["episode cooling down"],
      ["episode sent"],
    ]],
    ["no cool-down: every episode is sent", { cooldownMinutes: 0 }, [[0, true], [0.1, true]], [["episode sent"], ["episode sent"]]],
    ["quiet mode sends nothing", { quietMode: true, alertOnFirstDetection: true }, [[0, false], [1, true]], [
      ["first detection quiet mode"],
      ["episode quiet mode"],
    ]],
    ["the first detection alerts once, when asked", { alertOnFirstDetection: true }, [[0, false], [0.2, false]], [["first detection sent"], []]],
    ["the first-detection alert holds no episode back", { alertOnFirstDetection: true }, [[0, false], [1, true]], [
      ["first detection sent"],
      ["episode sent"],
    ]],
    ["a first detection that starts an episode sends the episode's alert alone", { alertOnFirstDetection: true }, [[0, true]], [["episode sent"]]],
  ])("%s", (_name, rule, steps, expected) => {
    expect(run(rule, steps)).toEqual(expected);
  });
});

describe("the alert rule's limits", () => {
  it.each([
    [0, null],
    [120, null],
    [-1, "cooldownMinutes must be a whole number from 0 to 120"],
    [121, "cooldownMinutes must be a whole number from 0 to 120"],
    [1.5, "cooldownMinutes must be a whole number from 0 to 120"],
  ])("a cool-down of %s min → %s", (cooldownMinutes, problem) => {
    expect(alertRuleProblem({ ...DEFAULT_ALERT_RULE, cooldownMinutes })).toBe(problem);
  });

  it("a gate refuses a rule out of its limits", () => {
    expect(() => new AlertGate({ ...DEFAULT_ALERT_RULE, cooldownMinutes: 121 })).toThrow("cooldownMinutes must be");
  });
});
