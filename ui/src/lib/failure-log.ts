// Failures of work that repeats (a call per detection, per tick): each kind
// of work is logged once for as long as it fails the same way, so a missing
// service fills no log. Numbers in the words (session 12, episode 3) do not
// make a new kind.
import { errorText } from "./error-text";

export class FailureLog {
  private readonly last = new Map<string, string>();

  /** Logs "Failed to WHAT: TEXT" unless the same kind of work last failed with the same text. */
  log(what: string, error: unknown): void {
    const text = errorText(error, "no reason given");
    const kind = what.replace(/\d+/g, "#");
    if (this.last.get(kind) === text) return;
    this.last.set(kind, text);
    console.error(`Failed to ${what}: ${text}`);
  }
}
