import { createContext, useCallback, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import { SessionController, type SessionListener, type SessionState } from "./session-controller";
import type { ListenerState } from "@/detection/listener";
import { meterLevel } from "@/capture/level-meter";

/**
 * The listener's state without the microphone's level: the level changes on
 * every animation frame while listening, so only the meter follows it.
 */
export type ListenerView = Omit<ListenerState, "audioLevel">;

const SessionContext = createContext<SessionController | null>(null);

/**
 * The page's one live session controller, built by the composition root. It
 * sits above the routes, so moving between screens never stops or orphans a
 * running session.
 */
export function SessionProvider({ children, controller }: { children: ReactNode; controller: SessionController }) {
  // Unmounted only when a drawing error replaced the page's screens: the
  // session they showed is finished rather than left without an end.
  useEffect(() => () => void controller.close(), [controller]);
  return <SessionContext.Provider value={controller}>{children}</SessionContext.Provider>;
}

export function useSessionController(): SessionController {
  const controller = useContext(SessionContext);
  if (!controller) throw new Error("useSessionController outside SessionProvider");
  return controller;
}

/** The session's state and its listener's state (all but the level), re-rendering on every change of either. */
export function useLiveSession(): { session: SessionState; listener: ListenerView; controller: SessionController } {
  const controller = useSessionController();
  const session = useSyncExternalStore(controller.subscribe, controller.getState);
  const listener = useListenerView(controller.listener);
  return { session, listener, controller };
}

function sameView(a: ListenerView, b: ListenerView): boolean {
  return (Object.keys(a) as Array<keyof ListenerView>).every((key) => a[key] === b[key]);
}

/** The same object for as long as nothing but the level changed, so a new level renders nothing. */
function useListenerView(listener: SessionListener): ListenerView {
  const last = useRef<ListenerView | null>(null);
  const snapshot = useCallback((): ListenerView => {
    const { audioLevel: _level, ...view } = listener.getState();
    if (last.current && sameView(last.current, view)) return last.current;
    last.current = view;
    return view;
  }, [listener]);
  return useSyncExternalStore(listener.subscribe, snapshot);
}

/** The microphone's latest level as the meter shows it (in steps of one bar), for the meter alone. */
export function useAudioLevel(): number {
  const { listener } = useSessionController();
  return useSyncExternalStore(listener.subscribe, () => meterLevel(listener.getState().audioLevel));
}
