import { createContext, useContext, useState, useSyncExternalStore, type ReactNode } from "react";
import { JobRegistry } from "./jobs";

const JobsContext = createContext<JobRegistry | null>(null);

/** One registry for the page: it outlives every screen. */
export function JobsProvider({ children, registry }: { children: ReactNode; registry?: JobRegistry }) {
  const [value] = useState(() => registry ?? new JobRegistry());
  return <JobsContext.Provider value={value}>{children}</JobsContext.Provider>;
}

export function useJobRegistry(): JobRegistry {
  const registry = useContext(JobsContext);
  if (!registry) throw new Error("useJobRegistry outside JobsProvider");
  return registry;
}

export function useJobs() {
  const registry = useJobRegistry();
  const jobs = useSyncExternalStore(registry.subscribe, registry.getJobs);
  const activeJobIds = useSyncExternalStore(registry.subscribe, registry.getActiveJobIds);
  return { jobs, activeJobIds, registry };
}
