// @vitest-environment jsdom
// The pet profile's first read while the native core may still be opening
// the database: it is tried again for a while, then fails with a text the
// start-up screen can show.
import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PetProfile } from "@/data";

const data = vi.hoisted(() => ({ getPetProfile: vi.fn(), savePetProfile: vi.fn() }));
const bridge = vi.hoisted(() => ({ call: vi.fn() }));
vi.mock("@/data", () => data);
vi.mock("@/platform/commands", () => bridge);
vi.mock("@/platform/fs", () => ({ joinPath: vi.fn(), tempDir: vi.fn(), writeFile: vi.fn() }));

const { ProfileProvider, STILL_STARTING, useProfile } = await import("./profile");

const bella = { id: 1, name: "Bella" } as PetProfile;
const wrapper = ({ children }: { children: ReactNode }) => <ProfileProvider>{children}</ProfileProvider>;

let errors: unknown[][];
beforeEach(() => {
  vi.useFakeTimers();
  vi.resetAllMocks();
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args) => void errors.push(args));
  bridge.call.mockResolvedValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("the profile's first read", () => {
  it("waits for the database to open, then shows the profile and reads its photo", async () => {
    data.getPetProfile.mockRejectedValueOnce("database is locked").mockRejectedValueOnce("database is locked").mockResolvedValue(bella);
    const { result } = renderHook(useProfile, { wrapper });
    await wait(600);
    expect(result.current).toMatchObject({ loading: true, profile: null, error: null });
    await wait(600);
    expect(result.current).toMatchObject({ loading: false, profile: bella, error: null });
    expect(bridge.call).toHaveBeenCalledWith("read_pet_photo");
  });

  it.each([
    ["the bridge itself is not up", new Error("invoke: no bridge"), STILL_STARTING],
    ["the database fails", "no such table: pet_profile", "no such table: pet_profile"],
  ])("fails once every try failed: %s", async (_name, failure, text) => {
    data.getPetProfile.mockRejectedValue(failure);
    const { result } = renderHook(useProfile, { wrapper });
    await wait(20 * 500);
    expect(result.current).toMatchObject({ loading: false, profile: null, error: text });
    expect(errors).toEqual([["Pet profile load failed:", failure]]);
  });

  it("stops trying once the page's provider is gone", async () => {
    data.getPetProfile.mockRejectedValue("database is locked");
    const { unmount } = renderHook(useProfile, { wrapper });
    await wait(1_100);
    const tries = data.getPetProfile.mock.calls.length;
    unmount();
    await wait(20 * 500);
    expect(data.getPetProfile.mock.calls.length).toBeLessThanOrEqual(tries + 1);
    expect(errors).toEqual([]);
  });
});
