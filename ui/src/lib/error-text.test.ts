import { describe, expect, it } from "vitest";
import { errorText } from "./error-text";

describe("errorText", () => {
  it.each([
    ["a bridge failure's plain text", "No space left on device (os error 28)", "No space left on device (os error 28)"],
    ["an Error's message", new Error("database is locked"), "database is locked"],
    ["a DOMException's message", new DOMException("Requested device not found", "NotFoundError"), "Requested device not found"],
    ["an object with a text message", { message: "encoder failed" }, "encoder failed"],
    ["an empty text", "", "fallback"],
    ["an Error without a message", new Error(""), "fallback"],
    ["a message that is not a text", { message: 42 }, "fallback"],
    ["undefined", undefined, "fallback"],
    ["null", null, "fallback"],
    ["a number", 7, "fallback"],
  ])("gives %s", (_what, error, text) => {
    expect(errorText(error, "fallback")).toBe(text);
  });
});
