// What a failure says, for a screen or a log line. Bridge calls reject with
// the core's plain failure text; the page's own code throws Errors; DOM and
// media failures are objects with a `message`. Anything that carries no text
// (undefined, an empty message) gets the caller's `fallback`, which words
// what failed where it is shown.
export function errorText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error || fallback;
  if (typeof error === "object" && error !== null && "message" in error) {
    const { message } = error as { message: unknown };
    if (typeof message === "string" && message) return message;
  }
  return fallback;
}
