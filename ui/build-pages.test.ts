import { describe, expect, it } from "vitest";
import { buildPages } from "./build-pages";

describe("buildPages", () => {
  it.each([
    [{}, ["main"]],
    [{ HOUNDLOG_TEST_PAGES: "0" }, ["main"]],
    [{ HOUNDLOG_TEST_PAGES: "" }, ["main"]],
    [{ HOUNDLOG_TEST_PAGES: "1" }, ["main", "gallery", "detectionLab"]],
  ])("bundles the test pages only when asked (%j)", (env, names) => {
    expect(Object.keys(buildPages(env))).toEqual(names);
  });
});
