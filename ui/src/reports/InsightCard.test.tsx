// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { GradeStamp } from "./GradeStamp";
import { InsightCard } from "./InsightCard";
import type { Insight, InsightType } from "./insights";

afterEach(cleanup);

const insight = (type: string): Insight => ({
  id: "x",
  type: type as InsightType,
  icon: "🌿",
  title: "A calm report card",
  body: "Rex was quiet for 90% of the session.",
  priority: 6,
});

describe("InsightCard", () => {
  it.each([
    ["milestone", "lucide-target", "text-primary"],
    ["trend", "lucide-trending-up", "text-calm"],
    ["tip", "lucide-lightbulb", "text-warn"],
    ["encouragement", "lucide-heart", "text-calm"],
    ["unknown", "lucide-lightbulb", "text-warn"],
  ])("draws %s with its icon and colour", (type, iconClass, colourClass) => {
    const { container, getByText } = render(<InsightCard insight={insight(type)} />);
    const icon = container.querySelector("svg")!;
    expect(icon.getAttribute("class")).toContain(iconClass);
    expect(icon.parentElement!.className).toContain(colourClass);
    expect(getByText("A calm report card")).toBeTruthy();
    // The record's emoji is not drawn.
    expect(container.textContent).not.toContain("🌿");
  });
});

describe("GradeStamp", () => {
  it.each([
    ["A+", "lg", "rgb(22, 163, 74)", "size-14"],
    ["D-", "sm", "rgb(234, 88, 12)", "size-8"],
  ] as const)("stamps %s in its colour at size %s", (letter, size, colour, box) => {
    const { getByText } = render(<GradeStamp letter={letter} size={size} />);
    const stamp = getByText(letter);
    expect(stamp.style.color).toBe(colour);
    expect(stamp.className).toContain(box);
    expect(stamp.className).toContain("font-grade");
  });
});
