// Opt-in reports to the vendor's web service: one launch event per page load
// and a crash report for every uncaught error. Nothing here may ever disturb
// the application: every failure is swallowed without a trace.

/** The version reported with every event; the UI layer's own, fixed at build time. */
export const TELEMETRY_APP_VERSION = "1.0.0";

export const ERROR_CUT = 500;
export const STACK_CUT = 2000;

export type TelemetryEvent = "launch" | "crash";

export interface CrashMetadata {
  error: string;
  stack?: string;
}

/** The crash metadata: the message cut to 500 characters, the stack to 2000 and left out when empty. */
export function crashMetadata(message: string, stack?: string | null): CrashMetadata {
  const metadata: CrashMetadata = { error: message.slice(0, ERROR_CUT) };
  if (stack) metadata.stack = stack.slice(0, STACK_CUT);
  return metadata;
}

/** The report body as sent: members in order, `metadata` only when given. */
export function telemetryBody(event: TelemetryEvent, os: string, arch: string, metadata?: CrashMetadata): string {
  const body: Record<string, unknown> = { event, app_version: TELEMETRY_APP_VERSION, os, arch };
  if (metadata) body.metadata = metadata;
  return JSON.stringify(body);
}

export interface TelemetryDeps {
  /** Reads the stored consent afresh. */
  isEnabled: () => Promise<boolean>;
  /** The OS information service's platform name and architecture. */
  os: () => Promise<{ platform: string; arch: string }>;
  /** The endpoint, `/api/telemetry` on the vendor's service. */
  endpoint: () => Promise<string>;
  fetch: typeof fetch;
}

export interface Telemetry {
  sendTelemetry: (event: TelemetryEvent, metadata?: CrashMetadata) => Promise<void>;
  sendLaunchEvent: () => Promise<void>;
  sendCrashReport: (message: string, stack?: string | null) => Promise<void>;
  /** Turns the page's uncaught errors and unhandled rejections into crash reports; once per page. */
  installErrorReporting: (target?: Pick<Window, "addEventListener">) => void;
}

export function createTelemetry(deps: TelemetryDeps): Telemetry {
  let installed = false;

  const sendTelemetry = async (event: TelemetryEvent, metadata?: CrashMetadata) => {
    try {
      // Consent is read before every report, so a change in Settings holds from the next event on.
      if (!(await deps.isEnabled())) return;
      const [{ platform, arch }, url] = await Promise.all([deps.os(), deps.endpoint()]);
      await deps.fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: telemetryBody(event, platform, arch, metadata),
      });
    } catch {
      // No consent readable, no network, no service: the app carries on the same.
    }
  };

  const sendCrashReport = (message: string, stack?: string | null) => sendTelemetry("crash", crashMetadata(message, stack));

  const installErrorReporting = (target: Pick<Window, "addEventListener"> = window) => {
    if (installed) return;
    installed = true;
    target.addEventListener("error", (event: ErrorEvent) => {
      const error = event.error as unknown;
      const stack = error instanceof Error ? error.stack : undefined;
      void sendCrashReport(event.message || "Unknown error", stack);
    });
    target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
      const reason = event.reason as unknown;
      if (reason instanceof Error) void sendCrashReport(reason.message, reason.stack);
      else void sendCrashReport(String(reason));
    });
  };

  return {
    sendTelemetry,
    sendLaunchEvent: () => sendTelemetry("launch"),
    sendCrashReport,
    installErrorReporting,
  };
}
