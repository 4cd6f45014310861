import { describe, expect, it } from "vitest";
import { addressLabel, chosenAddress, inSharedRange } from "./monitor-address";

describe("addressLabel", () => {
  it.each([
    ["tailscale0", "100.101.102.103", "VPN · tailscale0 · 100.101.102.103"],
    ["wg0", "10.8.0.2", "VPN · wg0 · 10.8.0.2"],
    // Tailscale's range names a VPN whatever the interface is called.
    ["ts-home", "100.64.0.1", "VPN · ts-home · 100.64.0.1"],
    ["wlp2s0", "192.168.1.20", "Wi-Fi · wlp2s0 · 192.168.1.20"],
    ["enp3s0", "192.168.1.21", "Ethernet · enp3s0 · 192.168.1.21"],
    ["eth0", "10.0.0.7", "Ethernet · eth0 · 10.0.0.7"],
    ["docker0", "172.17.0.1", "docker0 · 172.17.0.1"],
  ])("%s %s", (name, address, expected) => {
    expect(addressLabel({ interface: name, address })).toBe(expected);
  });
});

describe("inSharedRange", () => {
  it.each([
    ["100.64.0.0", true],
    ["100.127.255.255", true],
    ["100.63.255.255", false],
    ["100.128.0.0", false],
    ["192.168.1.1", false],
    ["100.64", false],
  ])("%s", (address, expected) => expect(inSharedRange(address)).toBe(expected));
});

describe("chosenAddress", () => {
  const offered = [
    { interface: "eth0", address: "192.168.1.20" },
    { interface: "tailscale0", address: "100.101.102.103" },
  ];
  it("keeps the owner's choice while it is offered, else the first", () => {
    expect(chosenAddress(offered, "tailscale0")?.address).toBe("100.101.102.103");
    expect(chosenAddress(offered, "wg0")?.address).toBe("192.168.1.20");
    expect(chosenAddress(offered, "")?.address).toBe("192.168.1.20");
    expect(chosenAddress([], "eth0")).toBeUndefined();
  });
});
