// What the desktop around the page does: the computer kept awake for a
// session, notifications, the window's closing held for the page to ask, and
// the addresses a phone may use. The core tells the page on its "desktop"
// channel, which is read while something listens to it.

import type { BridgeCall } from "./commands";

export interface KeepAwakeStatus {
  held: boolean;
  /** Why the computer could not be kept awake; null while held or before a session asked. */
  error: string | null;
}

/** One IPv4 address of a network interface other than loopback. */
export interface MonitorAddress {
  interface: string;
  address: string;
}

/** A message on the desktop channel: a notification was clicked, or the window's closing was held. */
export type DesktopEvent = { open: string } | { closeRequested: true };

export const DESKTOP_CHANNEL = "desktop";
export const DESKTOP_POLL_MS = 400;

export interface DesktopEventHandlers {
  /** A notification naming this page path was clicked. */
  open?(path: string): void;
  /** The owner closed the window while closing must ask first. */
  closeRequested?(): void;
}

/**
 * Reads the desktop channel while at least one handler is attached, and hands
 * each message to every handler that takes it.
 */
export class DesktopEvents {
  private readonly handlers = new Set<DesktopEventHandlers>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private reading = false;

  constructor(
    private readonly call: BridgeCall<"plugin:channel|fetch">,
    private readonly periodMs = DESKTOP_POLL_MS,
  ) {}

  attach(handlers: DesktopEventHandlers): () => void {
    this.handlers.add(handlers);
    if (this.timer === null) this.timer = setInterval(() => void this.read(), this.periodMs);
    return () => {
      this.handlers.delete(handlers);
      if (this.handlers.size === 0 && this.timer !== null) {
        clearInterval(this.timer);
        this.timer = null;
      }
    };
  }

  /** One read of the channel; a read still under way is not doubled. */
  async read(): Promise<void> {
    if (this.reading) return;
    this.reading = true;
    try {
      const messages = (await this.call("plugin:channel|fetch", { id: DESKTOP_CHANNEL })) as unknown[];
      for (const message of messages) this.deliver(message);
    } catch (error) {
      console.error("Failed to read the desktop's events:", error);
    } finally {
      this.reading = false;
    }
  }

  private deliver(message: unknown): void {
    if (typeof message !== "object" || message === null) return;
    const m = message as Record<string, unknown>;
    for (const h of [...this.handlers]) {
      if (typeof m.open === "string" && m.open.startsWith("/")) h.open?.(m.open);
      else if (m.closeRequested === true) h.closeRequested?.();
    }
  }
}
