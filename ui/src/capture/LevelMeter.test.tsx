// @vitest-environment jsdom
import { afterEach, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { LevelMeter } from "./LevelMeter";

afterEach(cleanup);

it("draws 20 bars with their heights and theme colours", () => {
  render(<LevelMeter level={0.16} />);
  const bars = [...screen.getByRole("meter", { name: "Audio level" }).children] as HTMLElement[];
  expect(bars).toHaveLength(20);
  expect(bars.map((b) => b.style.height).slice(0, 2)).toEqual(["30%", "33.5%"]);
  const colour = (i: number) => [...bars[i].classList].find((c) => c.startsWith("bg-"));
  expect([0, 10, 11, 14, 15, 16].map(colour)).toEqual([
    "bg-sage-400",
    "bg-sage-400",
    "bg-warn",
    "bg-warn",
    "bg-rec",
    "bg-muted-foreground/30",
  ]);
  expect(bars[0].className).toContain("w-[3px]");
});
