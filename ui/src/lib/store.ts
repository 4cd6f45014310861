// One observable value, the shape React's useSyncExternalStore binds to: the
// page-wide objects (the session, the listener, the job registry, the update
// models, the notices) each keep their state in one and hand out its
// `subscribe` and `get` as their own.

export class Store<S> {
  private state: S;
  private readonly subscribers = new Set<() => void>();

  constructor(initial: S) {
    this.state = initial;
  }

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => {
      this.subscribers.delete(subscriber);
    };
  };

  /**
   * The state as of the last change. React compares snapshots by identity,
   * so a change must hand `set` a new object rather than alter this one.
   */
  get = (): S => this.state;

  /**
   * Replaces the state and tells every subscriber. One added or removed
   * while the others are being told takes effect from the next change, so a
   * subscriber may unsubscribe itself (or another) from inside its call.
   */
  set = (next: S): void => {
    this.state = next;
    for (const subscriber of [...this.subscribers]) subscriber();
  };
}
