// @vitest-environment jsdom
// A drawing error inside the page replaces its screens with the crash card;
// the live session those screens showed must still get its end.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { SessionController, type SessionListener } from "@/session/session-controller";
import { standInRecorder, standInSeams } from "@/session/testing/stand-in-seams";
import { SessionProvider, useSessionController } from "@/session/SessionProvider";
import type { ListenerState } from "@/detection/listener";
import { ErrorBoundary } from "./ErrorBoundary";

afterEach(cleanup);

function standInListener(log: string[]): SessionListener {
  const state = { isListening: false } as ListenerState;
  return {
    threshold: 0.3,
    onDetection: null,
    startListening: async () => {
      log.push("listening");
      state.isListening = true;
    },
    stopListening: () => void log.push("stopped listening"),
    release: () => void log.push("released"),
    subscribe: () => () => {},
    getState: () => state,
  } as unknown as SessionListener;
}

let explode = false;
function LiveView() {
  useSessionController();
  if (explode) throw new Error("Cannot read properties of undefined (reading 'confidence')");
  return <p>running</p>;
}

it("a crash while a session runs ends its row with statistics, stops its recording and closes capture", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const log: string[] = [];
  let now = 1_700_000_000_000;
  const controller = new SessionController({
    listener: standInListener(log),
    now: () => now,
    data: {
      createSession: async () => ({ id: 7 }),
      endSession: async (id, duration) => void log.push(`endSession ${id} ${duration}`),
      computeSessionStats: async (id) => void log.push(`stats ${id}`),
    },
    seams: standInSeams({
      recorder: standInRecorder({
        startCamera: async () => ({}) as MediaStream,
        stopCamera: () => void log.push("camera off"),
        startContinuousRecording: () => void log.push("recording"),
        stopContinuousRecording: async () => (log.push("recording stopped"), "/clips/7/full_recording.webm"),
        dispose: () => void log.push("recorder disposed"),
      }),
    }),
  });
  const crashes: string[] = [];
  const tree = () => (
    <ErrorBoundary onCrash={(error) => crashes.push(error.message)}>
      <SessionProvider controller={controller}>
        <LiveView />
      </SessionProvider>
    </ErrorBoundary>
  );
  const view = render(tree());
  await act(() => controller.start());
  expect(controller.getState().phase).toBe("running");
  now += 95_000;

  explode = true;
  await act(async () => view.rerender(tree()));
  expect(screen.getByText("Something went wrong")).toBeTruthy();
  expect(crashes).toEqual(["Cannot read properties of undefined (reading 'confidence')"]);
  await vi.waitFor(() => expect(log).toContain("recorder disposed"));
  expect(log).toEqual([
    // The session's row, and its recording, begin once it listens.
    "listening",
    "recording",
    "stopped listening",
    "recording stopped",
    "camera off",
    "endSession 7 95",
    "stats 7",
    "released",
    "recorder disposed",
  ]);
  expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null });
});
