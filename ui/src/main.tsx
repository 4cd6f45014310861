import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { invoke, transportKind } from "./platform/invoke";
import { AppShell } from "./shell/AppShell";
import { applyFirstFrameTheme } from "./shell/theme";

// In headless serve mode (a test and command-line harness on loopback, every
// request token-checked) the page's own invoke() is reachable from scripts
// driving the browser, so tests exercise the real transport and decoding.
if (transportKind() === "http") {
  (window as unknown as { __houndlog: unknown }).__houndlog = { invoke };
}

applyFirstFrameTheme();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
