// What a screen reads when it opens, and where that read stands. Every
// screen drew its loading text, its failure and its reload from the same
// few steps, and each had to remember that a read still running when the
// owner moves on must set nothing; they live here once.

import { useCallback, useEffect, useMemo, useRef, useState, type DependencyList } from "react";

export type LoadState<T> =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; value: T }
  | { status: "failed"; error: unknown };

export type Loaded<T> = LoadState<T> & {
  /**
   * Shows `value` as if it had been read (the screen changed what it shows
   * and knows the outcome); a read under way is dropped.
   */
  set(value: T): void;
  /**
   * Reads again, showing what is shown until the new read ends; settles
   * then, or once a newer read or the screen's end dropped it.
   */
  reload(): Promise<void>;
};

/** The loader is told through `signal` when its result is no longer wanted, so a loader that retries can stop. */
export type Loader<T> = (signal: AbortSignal) => Promise<T>;

const IDLE = { status: "idle" } as const;
const LOADING = { status: "loading" } as const;

/**
 * Runs `load` when the component mounts and whenever `deps` change (the
 * state goes back to loading then); `load` null reads nothing and leaves the
 * state idle. A read overtaken by a newer one, or still running when the
 * component goes, sets nothing.
 */
export function useLoad<T>(load: Loader<T> | null, deps: DependencyList): Loaded<T> {
  const [state, setState] = useState<LoadState<T>>(load ? LOADING : IDLE);
  // reload() reads with the loader of the latest render, as the effect does.
  const latest = useRef(load);
  latest.current = load;
  const running = useRef<AbortController | null>(null);
  const mounted = useRef(false);

  const run = useCallback((fresh: boolean): Promise<void> => {
    running.current?.abort();
    running.current = null;
    const loader = latest.current;
    if (!mounted.current) return Promise.resolve();
    if (!loader) {
      setState(IDLE);
      return Promise.resolve();
    }
    const controller = new AbortController();
    running.current = controller;
    if (fresh) setState(LOADING);
    const settle = (next: LoadState<T>) => {
      if (controller.signal.aborted) return;
      running.current = null;
      setState(next);
    };
    // A loader that throws before its first await fails like one that rejects.
    return new Promise<T>((resolve) => resolve(loader(controller.signal))).then(
      (value) => settle({ status: "ready", value }),
      (error: unknown) => settle({ status: "failed", error }),
    );
  }, []);

  // Declared before the read so that the read's first run sees the component mounted.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    void run(true);
    return () => {
      running.current?.abort();
      running.current = null;
    };
    // The caller names what the read depends on, as for useEffect.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  const set = useCallback((value: T) => {
    running.current?.abort();
    running.current = null;
    if (mounted.current) setState({ status: "ready", value });
  }, []);
  const reload = useCallback(() => run(false), [run]);

  return useMemo(() => ({ ...state, set, reload }), [state, set, reload]);
}

/** The value read, or `fallback` while there is none (idle, loading or failed). */
export function valueOr<T, F>(loaded: LoadState<T>, fallback: F): T | F {
  return loaded.status === "ready" ? loaded.value : fallback;
}
