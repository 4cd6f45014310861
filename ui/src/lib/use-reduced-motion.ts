// Whether the owner asked the system for less motion. The stylesheet stops
// CSS animations by itself; this is for motion drawn from script (the
// charts' grow-in), which no stylesheet reaches.

import { useSyncExternalStore } from "react";

const QUERY = "(prefers-reduced-motion: reduce)";

function subscribe(onChange: () => void): () => void {
  const query = window.matchMedia?.(QUERY);
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}

const reduced = () => window.matchMedia?.(QUERY).matches ?? false;

/** True while the system asks for reduced motion; follows a change of the setting. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribe, reduced, () => false);
}
