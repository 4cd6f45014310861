import { isTelemetryEnabled } from "@/data";
import { pageValues, vendorUrl } from "@/platform/page-values";
import { createTelemetry, type Telemetry } from "./telemetry";

/** The page's telemetry: stored consent, the platform's OS values, the vendor's endpoint. */
export function createPageTelemetry(): Telemetry {
  return createTelemetry({
    isEnabled: isTelemetryEnabled,
    os: async () => {
      const values = await pageValues();
      return { platform: values.osPlatform, arch: values.osArch };
    },
    endpoint: () => vendorUrl("/api/telemetry"),
    fetch: (input, init) => fetch(input, init),
  });
}
