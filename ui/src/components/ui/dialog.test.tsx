// @vitest-environment jsdom
// Our dialogs open from state, not from Radix's own trigger: focus must still
// go back to the control that opened one, and a dialog whose opener went away
// meanwhile (the row it would delete) must close without a throw.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it } from "vitest";
import { Dialog, DialogContent, DialogTitle } from "./dialog";

afterEach(cleanup);

function Rows({ removeOpenerOnClose }: { removeOpenerOnClose: boolean }) {
  const [open, setOpen] = useState<string | null>(null);
  const [rows, setRows] = useState(["a", "b"]);
  return (
    <>
      {rows.map((row) => (
        <button key={row} onClick={() => setOpen(row)}>
          Delete {row}
        </button>
      ))}
      <Dialog
        open={open !== null}
        onOpenChange={(next) => {
          if (next) return;
          if (removeOpenerOnClose) setRows((all) => all.filter((r) => r !== open));
          setOpen(null);
        }}
      >
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Delete {open}?</DialogTitle>
          <button>Delete permanently</button>
        </DialogContent>
      </Dialog>
    </>
  );
}

it.each([
  { what: "back to the opener", removeOpenerOnClose: false, focusOn: "Delete b" },
  { what: "nowhere in particular once the opener is gone", removeOpenerOnClose: true, focusOn: null },
])("Escape closes the dialog and focus goes $what", async ({ removeOpenerOnClose, focusOn }) => {
  render(<Rows removeOpenerOnClose={removeOpenerOnClose} />);
  const opener = screen.getByRole("button", { name: "Delete b" });
  opener.focus();
  fireEvent.click(opener);
  const dialog = await screen.findByRole("dialog");
  expect(dialog.contains(document.activeElement)).toBe(true);
  act(() => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  await waitFor(() => expect(document.activeElement).not.toBe(dialog));
  if (focusOn) await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: focusOn })));
  else expect(screen.queryByRole("button", { name: "Delete b" })).toBeNull();
});
