// @vitest-environment jsdom
// The storage and telemetry tabs when the native side fails: what stays on
// screen and what is logged.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const storage = vi.hoisted(() => ({
  getStorageStats: vi.fn(),
  deleteSessionClips: vi.fn(),
  deleteAllClips: vi.fn(),
}));
const consent = vi.hoisted(() => ({ isTelemetryEnabled: vi.fn(), setTelemetryEnabled: vi.fn() }));
vi.mock("@/platform/storage", () => storage);
vi.mock("@/data", () => consent);

import { StorageTab } from "./StorageTab";
import { TelemetryTab } from "./TelemetryTab";

const figures = {
  total_bytes: 3000,
  clips_bytes: 2000,
  db_bytes: 1000,
  photos_bytes: 0,
  clips_count: 2,
  sessions: [{ session_id: "7", bytes: 2000, file_count: 2 }],
};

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

describe("storage tab", () => {
  it("shows the failure text when the figures cannot be read", async () => {
    storage.getStorageStats.mockRejectedValue("Permission denied (os error 13)");
    render(<StorageTab />);
    expect(screen.getByText("Calculating...")).toBeTruthy();
    await settle();
    expect(screen.getByText("Could not load storage info")).toBeTruthy();
    expect(errors).toEqual([["Failed to load storage stats:", "Permission denied (os error 13)"]]);
  });

  it("keeps the figures after a failed deletion and passes the id as an integer", async () => {
    storage.getStorageStats.mockResolvedValue(figures);
    storage.deleteSessionClips.mockRejectedValue("Directory not empty (os error 39)");
    render(<StorageTab />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Delete clips of report card #7" }));
    await settle();
    expect(storage.deleteSessionClips).toHaveBeenCalledWith(7);
    expect(storage.getStorageStats).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Report Card #7 (2 files)")).toBeTruthy();
    expect(errors).toEqual([["Failed to delete clips:", "Directory not empty (os error 39)"]]);
  });
});

describe("telemetry tab", () => {
  const toggle = () => screen.getByRole("switch", { name: "Send anonymous data" }) as HTMLButtonElement;

  it("stays disabled when the stored consent cannot be read", async () => {
    consent.isTelemetryEnabled.mockRejectedValue("database is locked");
    render(<TelemetryTab />);
    await settle();
    expect(toggle().disabled).toBe(true);
  });

  it("flips at once and keeps the new value when storing fails", async () => {
    consent.isTelemetryEnabled.mockResolvedValue(false);
    consent.setTelemetryEnabled.mockRejectedValue("database is locked");
    render(<TelemetryTab />);
    expect(toggle().disabled).toBe(true);
    await settle();
    fireEvent.click(toggle());
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    await settle();
    expect(consent.setTelemetryEnabled).toHaveBeenCalledWith(true);
    expect(toggle().getAttribute("aria-checked")).toBe("true");
  });
});
