import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import { SessionController, type SessionState } from "./session-controller";
import type { ListenerState } from "@/detection/listener";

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

/** The session's state and its listener's state, re-rendering on every change of either. */
export function useLiveSession(): { session: SessionState; listener: ListenerState; controller: SessionController } {
  const controller = useSessionController();
  const session = useSyncExternalStore(controller.subscribe, controller.getState);
  const listener = useSyncExternalStore(controller.listener.subscribe, controller.listener.getState);
  return { session, listener, controller };
}
