// Which of the machine's addresses the phone link names. A phone away from
// home reaches the machine through a VPN (Tailscale, WireGuard), whose
// interface the owner picks once; the choice is kept for the next start.

import type { MonitorAddress } from "@/platform/desktop";

export const MONITOR_INTERFACE_KEY = "houndlog.monitorInterface";

/** Whether the address lies in 100.64.0.0/10, the shared range Tailscale hands out. */
export function inSharedRange(address: string): boolean {
  const parts = address.split(".").map(Number);
  return parts.length === 4 && parts[0] === 100 && parts[1] >= 64 && parts[1] <= 127;
}

/** What the owner reads for an interface: its kind when the name or range tells, then the name and address. */
export function addressLabel({ interface: name, address }: MonitorAddress): string {
  const kind = /^(tailscale|wg|tun|tap|zt)/.test(name) || inSharedRange(address)
    ? "VPN"
    : /^(wl|wlan|wifi)/.test(name)
      ? "Wi-Fi"
      : /^(en|eth)/.test(name)
        ? "Ethernet"
        : null;
  return kind ? `${kind} · ${name} · ${address}` : `${name} · ${address}`;
}

/** The offered address the owner chose, else the first (the core's own default). */
export function chosenAddress(offered: readonly MonitorAddress[], stored: string): MonitorAddress | undefined {
  return offered.find((a) => a.interface === stored) ?? offered[0];
}

export function readStoredInterface(): string {
  try {
    return localStorage.getItem(MONITOR_INTERFACE_KEY) ?? "";
  } catch {
    return "";
  }
}

export function storeInterface(name: string): void {
  localStorage.setItem(MONITOR_INTERFACE_KEY, name);
}
