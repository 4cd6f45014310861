// Short notices for the owner that are not tied to a screen (for example a
// session recovered at start-up): a tiny observable list the shell shows.

import { Store } from "./store";

export interface Notice {
  id: number;
  text: string;
}

export class NoticeBoard {
  private readonly notices = new Store<readonly Notice[]>([]);
  private nextId = 1;

  subscribe = this.notices.subscribe;

  /** The notices shown now, oldest first; a new array after every change. */
  getNotices = this.notices.get;

  show = (text: string): number => {
    const id = this.nextId++;
    this.notices.set([...this.notices.get(), { id, text }]);
    return id;
  };

  dismiss = (id: number): void => {
    const shown = this.notices.get();
    if (shown.some((n) => n.id === id)) this.notices.set(shown.filter((n) => n.id !== id));
  };
}
