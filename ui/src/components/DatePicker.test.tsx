// @vitest-environment jsdom
// The date picker is a modal: focus moves in when it opens and stays inside
// while Tab is pressed, Escape closes it without a change, and focus goes back
// to the field that opened it, whether it closed by Escape or by a choice.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it } from "vitest";
import { DatePicker } from "./DatePicker";

afterEach(cleanup);

function Form({ onChange }: { onChange: (v: string) => void }) {
  const [value, setValue] = useState("2024-03-15");
  return (
    <>
      <input aria-label="before" />
      <DatePicker
        value={value}
        onChange={(v) => {
          setValue(v);
          onChange(v);
        }}
        placeholder="Pick birthdate"
      />
      <input aria-label="after" />
    </>
  );
}

it.each([
  { closeBy: "Escape", expected: [] },
  { closeBy: "choosing a day", expected: ["2024-03-20"] },
])("keeps focus inside while open and gives it back to the field after $closeBy", async ({ closeBy, expected }) => {
  const changes: string[] = [];
  render(<Form onChange={(v) => changes.push(v)} />);
  const field = screen.getByRole("button", { name: /2024/ });
  field.focus();
  fireEvent.click(field);
  const dialog = await screen.findByRole("dialog", { name: "Pick birthdate" });
  expect(dialog.contains(document.activeElement)).toBe(true);

  // Tab from the last control comes round to the first, Shift+Tab from the first to the last.
  const controls = [...dialog.querySelectorAll("button")];
  controls.at(-1)!.focus();
  fireEvent.keyDown(controls.at(-1)!, { key: "Tab" });
  expect(document.activeElement).toBe(controls[0]);
  fireEvent.keyDown(controls[0], { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(controls.at(-1));
  // Focus sent outside comes back in.
  screen.getByLabelText("after").focus();
  expect(dialog.contains(document.activeElement)).toBe(true);

  if (closeBy === "Escape") fireEvent.keyDown(document.activeElement!, { key: "Escape" });
  else fireEvent.click(screen.getByRole("button", { name: "20" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(document.activeElement).toBe(field);
  expect(changes).toEqual(expected);
});
