// First: its clock marks when the page's own code starts to run.
import { scriptStartMs } from "./services/startup/script-clock";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { compose, importJobDeps } from "./app/compose";
import { call } from "./platform/commands";
import { invoke, transportKind } from "./platform/invoke";
import { AppShell } from "./shell/AppShell";
import { exposeJobsForTests } from "./testing/jobs-hook";
import { exposeImportsForTests } from "./testing/import-hook";
import { yamnet } from "./detection/yamnet";
import { applyFirstFrameTheme } from "./stores/theme";
import { reportStartup } from "./services/startup/startup-report";

const appStartMs = performance.timeOrigin + performance.now();

// In headless serve mode (a test and command-line harness on loopback, every
// request token-checked) the page's own invoke() is reachable from scripts
// driving the browser, so tests exercise the real transport and decoding.
if (transportKind() === "http") {
  (window as unknown as { __houndlog: unknown }).__houndlog = { invoke };
}

applyFirstFrameTheme();

const app = compose();
if (transportKind() === "http") exposeJobsForTests(app.jobs);
if (transportKind() === "http") exposeImportsForTests(app.jobs, importJobDeps, yamnet);

void reportStartup({
  send: (marks) => call("plugin:startup|report", { marks }),
  early: { script_start: scriptStartMs, app_start: appStartMs, render_start: performance.timeOrigin + performance.now() },
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell routes={app.routes} jobs={app.jobs} session={app.session} hooks={app.gateHooks} onCrash={app.onCrash} updateBanner={app.updateBanner} notices={app.notices} desktop={app.desktop} practice={app.practice} />
  </StrictMode>,
);
