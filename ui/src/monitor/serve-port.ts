// Headless serve mode only (`houndlog --serve`, tests on loopback): the page
// may name the monitor server's port in its own address (`?monitorPort=`), so
// browser tests that run side by side never fight over 7743. The desktop
// window always uses 7743.

import { MONITOR_PORT } from "./publisher";

const PORT_KEY = "houndlog-serve-monitor-port";

/** A TCP port 1 to 65535 written in decimal, or null. */
export function parsePort(text: string | null): number | null {
  if (text === null || !/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

/** The port named by `?monitorPort=` on first load (kept for the tab), else 7743. */
export function servedMonitorPort(): number {
  const fromUrl = parsePort(new URLSearchParams(window.location.search).get("monitorPort"));
  if (fromUrl !== null) {
    sessionStorage.setItem(PORT_KEY, String(fromUrl));
    return fromUrl;
  }
  return parsePort(sessionStorage.getItem(PORT_KEY)) ?? MONITOR_PORT;
}
