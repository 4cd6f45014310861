// @vitest-environment jsdom
// While listening, the microphone's level changes on every animation frame:
// only the level meter may draw again for it, not the live screen around it.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import type { ListenerState } from "@/detection/listener";
import { SessionController, type SessionListener } from "./session-controller";
import { standInSeams } from "./testing/stand-in-seams";
import { SessionProvider, useLiveSession } from "./SessionProvider";
import { RunningView } from "./RunningView";

afterEach(cleanup);

// The sensitivity slider measures itself; jsdom has no layout.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

function standInListener() {
  let state: ListenerState = { isListening: true, audioLevel: 0, modelLoaded: true, modelLoading: false, lastDetection: null, lastHeard: null, error: null, problem: null, interruption: null };
  const subscribers = new Set<() => void>();
  const listener = {
    threshold: 0.3,
    onDetection: null,
    startListening: async () => {},
    stopListening: () => {},
    release: () => {},
    subscribe: (s: () => void) => (subscribers.add(s), () => subscribers.delete(s)),
    getState: () => state,
  } as unknown as SessionListener;
  const update = (change: Partial<ListenerState>) =>
    act(() => {
      state = { ...state, ...change };
      for (const s of subscribers) s();
    });
  return { listener, update };
}

it("a new level redraws the meter alone; any other change of the listener redraws the screen", async () => {
  const { listener, update } = standInListener();
  const controller = new SessionController({
    listener,
    seams: standInSeams(),
    data: {
      createSession: async () => ({ id: 1 }),
      endSession: async () => {},
      computeSessionStats: async () => {},
      markSessionLive: async () => {},
      recordSessionHeartbeat: async () => {},
    },
  });
  await controller.start();
  let screenRenders = 0;
  function Screen() {
    const { session, listener: view } = useLiveSession();
    screenRenders++;
    return <RunningView session={session} listener={view} onFinish={() => {}} />;
  }
  render(
    <SessionProvider controller={controller}>
      <Screen />
    </SessionProvider>,
  );
  const meter = screen.getByRole("meter", { name: "Audio level" });
  const rendersAtStart = screenRenders;

  for (const level of [0.01, 0.05, 0.12, 0.2]) {
    update({ audioLevel: level });
    expect(meter.getAttribute("aria-valuenow")).toBe(String(level));
  }
  expect(screenRenders).toBe(rendersAtStart);

  update({ lastDetection: { detected: false, eventType: "bark", confidence: 0.12, className: "bark", classScores: {} } as never });
  expect(screenRenders).toBe(rendersAtStart + 1);
  expect(screen.getByTestId("last-classification").textContent).toBe("Last classification: bark (12%)");
  controller.dispose();
});
