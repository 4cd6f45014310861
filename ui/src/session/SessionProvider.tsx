import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { LiveListener, type ListenerState } from "@/detection/listener";
import { useModelSlot } from "@/detection/model-slot";
import { SessionController, type SessionState } from "./session-controller";

const SessionContext = createContext<SessionController | null>(null);

/**
 * The page's one live session controller. It sits above the routes, so
 * moving between screens never stops or orphans a running session.
 */
export function SessionProvider({ children, controller }: { children: ReactNode; controller?: SessionController }) {
  const { classifier } = useModelSlot();
  const [value] = useState(() => controller ?? new SessionController({ listener: new LiveListener({}, { classifier }) }));
  useEffect(() => value.dispose, [value]);
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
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
