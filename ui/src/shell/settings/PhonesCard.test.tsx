// @vitest-environment jsdom
// Unpairing the phones from Settings: only after the owner confirms, and a
// failure is shown with the core's text.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const pairing = vi.hoisted(() => ({ unpairPhones: vi.fn() }));
vi.mock("@/platform/monitor-pairing", () => pairing);

import { PhonesCard } from "./PhonesCard";

let errors: unknown[][];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args) => void errors.push(args));
  vi.clearAllMocks();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const open = () => fireEvent.click(screen.getByRole("button", { name: "Unpair all phones" }));
const dialog = () => screen.queryByRole("dialog");

describe("paired phones card", () => {
  it("asks first, and a cancel unpairs nothing", async () => {
    render(<PhonesCard />);
    open();
    expect(dialog()?.textContent).toContain("Every phone that scanned the QR code loses access at once");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(dialog()).toBeNull();
    expect(pairing.unpairPhones).not.toHaveBeenCalled();
  });

  it("unpairs on confirmation and says how to pair again", async () => {
    pairing.unpairPhones.mockResolvedValue("http://192.168.1.20:7743/?key=0123456789abcdef0123456789abcdef");
    render(<PhonesCard />);
    open();
    const confirm = screen.getAllByRole("button", { name: "Unpair all phones" }).find((b) => dialog()?.contains(b));
    fireEvent.click(confirm!);
    await settle();
    expect(pairing.unpairPhones).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
    expect(screen.getByRole("status").textContent).toContain("Scan the new QR code on the Monitor screen");
    expect(errors).toEqual([]);
  });

  it("shows the core's failure text when the new key cannot be stored", async () => {
    const text = "Failed to unpair the phones: cannot create /d/monitor_pairing_key.tmp: Permission denied (os error 13)";
    pairing.unpairPhones.mockRejectedValue(text);
    render(<PhonesCard />);
    open();
    fireEvent.click(screen.getAllByRole("button", { name: "Unpair all phones" }).find((b) => dialog()?.contains(b))!);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(`Could not unpair the phones: ${text}`);
    expect(screen.queryByRole("status")).toBeNull();
    expect(errors).toEqual([["Failed to unpair phones:", text]]);
  });
});
