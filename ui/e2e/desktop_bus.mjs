// Private D-Bus buses for browser tests: dbus-daemon with a configuration of
// its own, and python3-dbusmock standing in for logind (the "system" bus) and
// the notification daemon (the session bus). Every process is the test's
// child, listening in a scratch folder, and ends with `stop()`.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { repoRoot, scratchDir, until } from "./harness.mjs";

export const dbusmockAvailable = () => existsSync("/usr/lib/python3/dist-packages/dbusmock");

/** The private bus's configuration (shared with the native checks), listening in `dir`. */
const busConfig = (dir) => readFileSync(join(repoRoot, "tests/support/private_bus.conf"), "utf8").replace("LISTEN_DIR", dir);

/** gdbus on `address`; its text answer. */
export function gdbus(address, args) {
  return execFileSync("gdbus", ["call", "--address", address, ...args], { encoding: "utf8", timeout: 10_000 }).trim();
}

async function startBus(dir, name) {
  mkdirSync(join(dir, name), { recursive: true });
  const config = join(dir, `${name}.conf`);
  writeFileSync(config, busConfig(join(dir, name)));
  const daemon = spawn("dbus-daemon", ["--nofork", `--config-file=${config}`, "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  let text = "";
  daemon.stdout.on("data", (chunk) => (text += chunk));
  await until(`${name} bus address`, () => text.includes("\n"), 10_000);
  return { daemon, address: text.split("\n")[0] };
}

function nameOwned(address, name) {
  return gdbus(address, ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name]).includes("true");
}

/** Both buses, with the stand-ins asked for: `{logind, notifications}`. */
export async function startDesktopBuses({ logind = true, notifications = true } = {}) {
  const dir = mkdtempSync(join(scratchDir(), "dbus-"));
  const children = [];
  const system = await startBus(dir, "system");
  const session = await startBus(dir, "session");
  children.push(system.daemon, session.daemon);
  const notifyLog = join(dir, "notify.log");
  const mock = (bus, flag, template, name, log) => {
    const env = { ...process.env, [flag === "--system" ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS"]: bus.address };
    children.push(spawn("/usr/bin/python3", ["-m", "dbusmock", flag, "--template", template, "-l", log], { env, stdio: "ignore" }));
    return until(`${name} on the bus`, () => nameOwned(bus.address, name), 20_000);
  };
  if (logind) await mock(system, "--system", "logind", "org.freedesktop.login1", join(dir, "logind.log"));
  if (notifications) await mock(session, "--session", "notification_daemon", "org.freedesktop.Notifications", notifyLog);
  return {
    env: { DBUS_SYSTEM_BUS_ADDRESS: system.address, DBUS_SESSION_BUS_ADDRESS: session.address },
    /** The inhibitors logind's stand-in holds, as gdbus prints them. */
    inhibitors: () =>
      gdbus(system.address, ["--dest", "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1", "--method", "org.freedesktop.login1.Manager.ListInhibitors"]),
    /** Each Notify call the daemon's stand-in received, as its log line. */
    notifications: () => (existsSync(notifyLog) ? readFileSync(notifyLog, "utf8").split("\n").filter((l) => / Notify /.test(l)) : []),
    /** The owner clicks notification `id` (its default action). */
    click: (id) =>
      gdbus(session.address, [
        "--dest", "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
        "--method", "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.Notifications", "ActionInvoked", "us", `[<uint32 ${id}>, <'default'>]`,
      ]),
    stop() {
      for (const child of children.reverse()) child.kill();
    },
  };
}
