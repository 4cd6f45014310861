// The phones' pairing with the monitor server.
import { call } from "./commands";

/** A new pairing key: every phone paired before loses access. Answers the new monitor URL, or null while the server is not running. */
export function unpairPhones(): Promise<string | null> {
  return call("unpair_monitor_phones");
}
