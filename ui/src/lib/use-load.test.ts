// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useLoad, type Loader } from "./use-load";

afterEach(cleanup);

/** A read the test ends by hand, with the signal it was given. */
function reads<T>() {
  const calls: { signal: AbortSignal; resolve: (value: T) => void; reject: (error: unknown) => void }[] = [];
  const load: Loader<T> = (signal) =>
    new Promise<T>((resolve, reject) => {
      calls.push({ signal, resolve, reject });
    });
  return { load, calls };
}

const shown = <T,>(state: { status: string; value?: T; error?: unknown }) =>
  state.status === "ready" ? ["ready", state.value] : state.status === "failed" ? ["failed", state.error] : [state.status];

describe("useLoad", () => {
  it.each<[string, Loader<string>, unknown[]]>([
    ["a read that resolves", async () => "Bella", ["ready", "Bella"]],
    ["a read that rejects", () => Promise.reject("database is locked"), ["failed", "database is locked"]],
    [
      "a loader that throws before its first await",
      () => {
        throw new Error("no such table: pet_profile");
      },
      ["failed", new Error("no such table: pet_profile")],
    ],
  ])("shows loading, then the outcome of %s, with the failure unchanged", async (_name, load, outcome) => {
    const { result } = renderHook(() => useLoad(load, []));
    expect(shown(result.current)).toEqual(["loading"]);
    await waitFor(() => expect(shown(result.current)).toEqual(outcome));
  });

  it("reads again when its dependencies change, dropping the read they overtook", async () => {
    const { load, calls } = reads<string>();
    const hook = renderHook(({ id }) => useLoad(load, [id]), { initialProps: { id: 1 } });
    act(() => calls[0].resolve("session 1"));
    await waitFor(() => expect(shown(hook.result.current)).toEqual(["ready", "session 1"]));

    hook.rerender({ id: 2 });
    expect(shown(hook.result.current)).toEqual(["loading"]);
    hook.rerender({ id: 3 });
    expect(calls.map((c) => c.signal.aborted)).toEqual([false, true, false]);
    await act(async () => calls[2].resolve("session 3"));
    expect(shown(hook.result.current)).toEqual(["ready", "session 3"]);
    await act(async () => calls[1].resolve("session 2"));
    expect(shown(hook.result.current)).toEqual(["ready", "session 3"]);
  });

  it("sets nothing once the component is gone, and tells the loader to stop", async () => {
    const { load, calls } = reads<string>();
    const renders: unknown[] = [];
    const hook = renderHook(() => {
      const loaded = useLoad(load, []);
      renders.push(loaded.status);
      return loaded;
    });
    const { reload, set } = hook.result.current;
    hook.unmount();
    expect(calls[0].signal.aborted).toBe(true);
    await act(async () => {
      calls[0].resolve("too late");
      set("too late");
      await reload();
    });
    expect(calls).toHaveLength(1);
    expect(renders.filter((status) => status !== "loading")).toEqual([]);
  });

  it("reloads with the value still shown, and a failed reload shows the failure", async () => {
    const { load, calls } = reads<number>();
    const { result } = renderHook(() => useLoad(load, []));
    act(() => calls[0].resolve(3));
    await waitFor(() => expect(shown(result.current)).toEqual(["ready", 3]));

    let reloaded = false;
    act(() => void result.current.reload().then(() => (reloaded = true)));
    expect(shown(result.current)).toEqual(["ready", 3]);
    await act(async () => calls[1].resolve(2));
    expect(reloaded).toBe(true);
    expect(shown(result.current)).toEqual(["ready", 2]);

    act(() => void result.current.reload());
    await act(async () => calls[2].reject("disk I/O error"));
    expect(shown(result.current)).toEqual(["failed", "disk I/O error"]);
  });

  it("shows a value set by hand and drops the read under way", async () => {
    const { load, calls } = reads<string>();
    const { result } = renderHook(() => useLoad(load, []));
    act(() => result.current.set("saved"));
    expect(shown(result.current)).toEqual(["ready", "saved"]);
    expect(calls[0].signal.aborted).toBe(true);
    await act(async () => calls[0].resolve("stale"));
    expect(shown(result.current)).toEqual(["ready", "saved"]);
  });

  it("reads nothing without a loader, and reads once one is given", async () => {
    const { load, calls } = reads<string>();
    const hook = renderHook(({ open }) => useLoad(open ? load : null, [open]), { initialProps: { open: false } });
    expect(shown(hook.result.current)).toEqual(["idle"]);
    expect(calls).toHaveLength(0);

    hook.rerender({ open: true });
    expect(shown(hook.result.current)).toEqual(["loading"]);
    act(() => calls[0].resolve("image"));
    await waitFor(() => expect(shown(hook.result.current)).toEqual(["ready", "image"]));

    hook.rerender({ open: false });
    expect(shown(hook.result.current)).toEqual(["idle"]);
  });
});
