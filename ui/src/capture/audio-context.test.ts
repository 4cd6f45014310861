import { describe, expect, it, vi } from "vitest";
import { acquireAudioContext } from "./audio-context";

function fakeContext() {
  const context = {
    state: "running" as AudioContextState,
    audioWorklet: { addModule: vi.fn((_url: string) => Promise.resolve()) },
    close: vi.fn(() => {
      context.state = "closed";
      return Promise.resolve();
    }),
  };
  return context;
}

function factory() {
  const made: ReturnType<typeof fakeContext>[] = [];
  const create = () => {
    const context = fakeContext();
    made.push(context);
    return context as unknown as AudioContext;
  };
  return { made, create };
}

describe("shared capture context", () => {
  it("is one context for every user until the last lets go, each module loaded once", async () => {
    const { made, create } = factory();
    const listener = acquireAudioContext(create);
    const recorder = acquireAudioContext(create);
    expect(made).toHaveLength(1);
    expect(recorder.context).toBe(listener.context);

    await Promise.all([listener.addModule("/a.js"), recorder.addModule("/a.js"), recorder.addModule("/b.js")]);
    expect(made[0].audioWorklet.addModule.mock.calls.map(([url]) => url)).toEqual(["/a.js", "/b.js"]);

    await listener.release();
    await listener.release(); // a second release of the same hold counts once
    expect(made[0].close).not.toHaveBeenCalled();
    await recorder.release();
    expect(made[0].close).toHaveBeenCalledOnce();

    // The next user gets a fresh context, its modules to load again.
    const next = acquireAudioContext(create);
    expect(made).toHaveLength(2);
    await next.addModule("/a.js");
    expect(made[1].audioWorklet.addModule).toHaveBeenCalledOnce();
    await next.release();
  });

  it("replaces a context the system closed, and a failed module load may be tried again", async () => {
    const { made, create } = factory();
    const first = acquireAudioContext(create);
    made[0].state = "closed";
    const second = acquireAudioContext(create);
    expect(made).toHaveLength(2);
    expect(second.context).not.toBe(first.context);

    made[1].audioWorklet.addModule.mockRejectedValueOnce(new Error("module failed"));
    await expect(second.addModule("/a.js")).rejects.toThrow("module failed");
    await second.addModule("/a.js");
    expect(made[1].audioWorklet.addModule).toHaveBeenCalledTimes(2);

    // The closed context's user lets go without closing anything again or touching the new one.
    await first.release();
    expect(made[0].close).not.toHaveBeenCalled();
    expect(made[1].close).not.toHaveBeenCalled();
    await second.release();
    expect(made[1].close).toHaveBeenCalledOnce();
  });
});
