// Short notices for the owner that are not tied to a screen (for example a
// session recovered at start-up): a tiny observable list the shell shows.

export interface Notice {
  id: number;
  text: string;
}

export class NoticeBoard {
  private notices: readonly Notice[] = [];
  private nextId = 1;
  private readonly subscribers = new Set<() => void>();

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  };

  /** The notices shown now, oldest first; a new array after every change. */
  getNotices = (): readonly Notice[] => this.notices;

  show = (text: string): number => {
    const id = this.nextId++;
    this.set([...this.notices, { id, text }]);
    return id;
  };

  dismiss = (id: number): void => {
    if (this.notices.some((n) => n.id === id)) this.set(this.notices.filter((n) => n.id !== id));
  };

  private set(notices: readonly Notice[]): void {
    this.notices = notices;
    for (const subscriber of [...this.subscribers]) subscriber();
  }
}
