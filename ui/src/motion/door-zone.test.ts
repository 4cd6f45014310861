// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { MIN_ZONE_SIDE, readDoorZone, writeDoorZone, zoneFromDrag } from "./door-zone";

afterEach(() => localStorage.clear());

describe("the door zone", () => {
  it.each([
    ["dragged down and right", { x: 0.1, y: 0.2 }, { x: 0.5, y: 0.6 }, { x: 0.1, y: 0.2, width: 0.4, height: 0.4 }],
    ["dragged up and left", { x: 0.5, y: 0.6 }, { x: 0.1, y: 0.2 }, { x: 0.1, y: 0.2, width: 0.4, height: 0.4 }],
    ["dragged past the picture's edge", { x: 0.8, y: 0.5 }, { x: 1.4, y: -0.3 }, { x: 0.8, y: 0, width: 0.2, height: 0.5 }],
    ["a click without a drag", { x: 0.3, y: 0.3 }, { x: 0.3 + MIN_ZONE_SIDE / 2, y: 0.5 }, null],
  ])("%s", (_, a, b, expected) => {
    const zone = zoneFromDrag(a, b);
    if (expected === null) expect(zone).toBeNull();
    else for (const key of ["x", "y", "width", "height"] as const) expect(zone?.[key]).toBeCloseTo(expected[key]);
  });

  it("is kept, and cleared", () => {
    writeDoorZone({ x: 0.1, y: 0.2, width: 0.3, height: 0.4 });
    expect(readDoorZone()).toEqual({ x: 0.1, y: 0.2, width: 0.3, height: 0.4 });
    writeDoorZone(null);
    expect(readDoorZone()).toBeNull();
  });

  it.each(["not json", "null", '{"x":0.9,"y":0,"width":0.5,"height":0.5}', '{"x":"0","y":0,"width":0.5,"height":0.5}', "[1,2,3,4]"])(
    "a stored %s counts as no zone",
    (text) => {
      localStorage.setItem("houndlog-setting-doorZone", text);
      expect(readDoorZone()).toBeNull();
    },
  );
});
