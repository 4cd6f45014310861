// The phone link's address in Chromium against `houndlog --serve`, in a
// network namespace of its own holding a LAN interface and a VPN one
// (Tailscale's 100.64.0.0/10 range): the live screen offers both by name,
// remembers the owner's choice across a reload, and the URL and the QR code
// (read back with zbarimg) name the chosen address, through which the phone
// page answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { openApp, artifactPath, shootBothThemes, until } from "./harness.mjs";

// Interfaces are added only where loopback is the only one, as in a
// namespace made for the run (unshare -n), never on the machine's own network.
const ownNamespace = (() => {
  try {
    const links = execFileSync("ip", ["-o", "link", "show"], { encoding: "utf8" }).trim().split("\n");
    return links.length === 1 && /^\d+: lo:/.test(links[0]);
  } catch {
    return false;
  }
})();
const isRoot = process.getuid?.() === 0;
// Run where the suite runs (the machine's own network, as root), the file
// runs itself again in a namespace made for it, where it may add links.
const rerunInNamespace = !ownNamespace && isRoot && !process.env.HOUNDLOG_E2E_OWN_NETNS;
const skip = rerunInNamespace
  ? false
  : !ownNamespace
    ? "needs a network namespace with loopback alone (run under unshare -n as root): it adds network interfaces"
    : !isRoot
      ? "needs root in its network namespace to add interfaces"
      : false;

if (rerunInNamespace) {
  test("the phone link's address, in a network namespace of its own", () => {
    const run = spawnSync(
      "unshare",
      ["-n", "sh", "-c", 'ip link set lo up && exec "$0" --test "$1"', process.execPath, fileURLToPath(import.meta.url)],
      { stdio: "inherit", env: { ...process.env, HOUNDLOG_E2E_OWN_NETNS: "1" } },
    );
    assert.equal(run.error, undefined, String(run.error));
    assert.equal(run.status, 0, "the namespaced run failed (its output is above)");
  });
}

const INTERFACES = [
  { name: "eth7", address: "192.168.77.2", prefix: 24 },
  { name: "tailscale0", address: "100.101.102.103", prefix: 32 },
];

const ip = (...args) => execFileSync("ip", args, { stdio: "pipe" });

/** A link with no peer for the address: a dummy, or where the kernel has no dummy driver, a bridge without ports. */
function addLink(name) {
  try {
    ip("link", "add", name, "type", "dummy");
  } catch {
    ip("link", "add", name, "type", "bridge");
  }
}

test("each interface offered by name; the chosen one is remembered and named by the URL and QR code, and the phone page answers on it", { skip: rerunInNamespace ? "run above, in a namespace of its own" : skip }, async () => {
  for (const { name, address, prefix } of INTERFACES) {
    addLink(name);
    ip("addr", "add", `${address}/${prefix}`, "dev", name);
    ip("link", "set", name, "up");
  }
  const app = await openApp({ dog: "Biscuit" });
  const { page } = app;
  try {
    const url = page.getByTestId("monitor-url");
    const choice = page.getByTestId("monitor-address-choice");
    await choice.waitFor({ timeout: 20_000 });
    // The system's order decides until the owner chooses.
    await until("the LAN address in the URL", async () => (await url.textContent()).startsWith("http://192.168.77.2:7743/?key="));
    assert.equal(await choice.textContent(), "Ethernet · eth7 · 192.168.77.2");

    await choice.click();
    const items = page.getByRole("menuitem");
    assert.deepEqual(await items.allTextContents(), ["Ethernet · eth7 · 192.168.77.2", "VPN · tailscale0 · 100.101.102.103"]);
    await shootBothThemes(page, "address-chooser", { clip: { x: 0, y: 0, width: 1200, height: 360 } });
    await items.filter({ hasText: "tailscale0" }).click();
    await until("the VPN address in the URL", async () => (await url.textContent()).startsWith("http://100.101.102.103:7743/?key="));

    // Remembered: a reload names the VPN again.
    await page.reload();
    await until("the VPN address after a reload", async () => (await url.textContent())?.startsWith("http://100.101.102.103:7743/?key="), 20_000);
    assert.equal(await choice.textContent(), "VPN · tailscale0 · 100.101.102.103");
    const shown = await url.textContent();

    // The QR code says the same.
    await page.getByRole("button", { name: "Show QR code" }).click();
    const qr = page.getByRole("img", { name: "QR code of the monitor URL" });
    await qr.waitFor();
    const shot = artifactPath("address-qr.png");
    await page.locator('[role="dialog"]').screenshot({ path: shot });
    const decoded = execFileSync("zbarimg", ["--quiet", "--raw", shot], { encoding: "utf8" }).trim();
    assert.equal(decoded, shown);

    // The phone page answers through the VPN address.
    const phone = await app.context.newPage();
    await phone.goto(shown);
    await phone.getByText("Biscuit").first().waitFor({ timeout: 10_000 });
    assert.equal(new URL(phone.url()).hostname, "100.101.102.103");
    await phone.close();
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
    for (const { name } of INTERFACES) ip("link", "del", name);
  }
});
