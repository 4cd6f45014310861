import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { PracticeSession, PracticeState } from "./practice";

const PracticeContext = createContext<PracticeSession | null>(null);

/** The page's planned-absence follower, built by the composition root; screens without it show no plan. */
export function PracticeProvider({ practice, children }: { practice: PracticeSession | undefined; children: ReactNode }) {
  return <PracticeContext.Provider value={practice ?? null}>{children}</PracticeContext.Provider>;
}

const NONE = { subscribe: () => () => {}, getState: () => null };

export function usePractice(): { practice: PracticeSession; state: PracticeState } | null {
  const practice = useContext(PracticeContext);
  const source = practice ?? NONE;
  const state = useSyncExternalStore(source.subscribe, source.getState);
  return practice && state ? { practice, state } : null;
}
