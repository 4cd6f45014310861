// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { parseSettingInput, readSetting, writeSetting } from "./settings";

const KEY = "houndlog-setting-clipPaddingSec";

describe("reading clipPaddingSec", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["absent", null, 0.5],
    ["a stored 2", "2", 2],
    ["the edges", "0", 0],
    ["the upper edge", "10", 10],
    ["invalid JSON", "{oops", 0.5],
    ["a text", '"2"', 0.5],
    ["out of range", "12", 0.5],
    ["negative", "-1", 0.5],
    ["null", "null", 0.5],
  ])("%s reads as expected", (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(readSetting("clipPaddingSec")).toBe(expected);
  });

  it("writes the JSON text under its key", () => {
    writeSetting("clipPaddingSec", 2);
    expect(localStorage.getItem(KEY)).toBe("2");
    expect(readSetting("clipPaddingSec")).toBe(2);
  });
});

describe("parsing the clip padding field", () => {
  it.each([
    ["2", 2],
    ["0.25", 0.25],
    ["0", 0],
    ["10", 10],
    ["12", null],
    ["-0.1", null],
    ["", null],
    ["  ", null],
    ["abc", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseSettingInput("clipPaddingSec", text)).toBe(expected);
  });
});
