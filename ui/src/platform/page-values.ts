// Values the native core hands the page: the vendor web service's origin and
// the operating system's platform name and architecture. In the window they
// are placed in the page before its scripts run; in serve mode (a loopback
// test harness) the page asks its own server for them once.
import { call } from "./commands";
import { serveToken, transportKind } from "./invoke";

export interface PageValues {
  /** Origin of the vendor's API (telemetry, feedback), e.g. "https://api.houndlog.app"; "" when unknown. */
  vendorApi: string;
  /** The OS information service's platform name, e.g. "linux". */
  osPlatform: string;
  /** The OS information service's architecture, e.g. "x86_64". */
  osArch: string;
}

declare global {
  interface Window {
    __HOUNDLOG_PAGE__?: Partial<PageValues>;
  }
}

function complete(values: Partial<PageValues> | undefined): PageValues {
  return { vendorApi: values?.vendorApi ?? "", osPlatform: values?.osPlatform ?? "", osArch: values?.osArch ?? "" };
}

let served: Promise<PageValues> | null = null;

async function fetchServed(): Promise<PageValues> {
  const response = await fetch("/__page-values", { headers: { "X-HoundLog-Token": serveToken() } });
  if (!response.ok) throw new Error(`page values: HTTP ${response.status}`);
  return complete((await response.json()) as Partial<PageValues>);
}

export function pageValues(): Promise<PageValues> {
  if (transportKind() === "webkit") return Promise.resolve(complete(window.__HOUNDLOG_PAGE__));
  if (!served) {
    served = fetchServed();
    // A failed read may be tried again by a later caller.
    served.catch(() => (served = null));
  }
  return served;
}

/** A path on the vendor's API, or a failure when the page has no vendor origin. */
export async function vendorUrl(path: string): Promise<string> {
  const { vendorApi } = await pageValues();
  if (!vendorApi) throw new Error("No vendor web service is configured");
  return `${vendorApi}${path}`;
}

/** The running application's version, from the platform. */
export function applicationVersion(): Promise<string> {
  return call("plugin:app|version");
}
