// @vitest-environment jsdom
// Settings → Alerts against a fake core: what is shown, what is sent, and
// what stays when the core refuses.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AlertDelivery, AlertSettings, DeliveryResult } from "@/platform/alerts";
import { AlertsTab, DELIVERIES_REFRESH_MS } from "./AlertsTab";

const STORED: AlertSettings = {
  rule: { vocalizations: 3, windowSeconds: 60, cooldownMinutes: 10, quietMode: false, alertOnFirstDetection: false, countActivity: false },
  ntfy: { enabled: true, server: "https://ntfy.sh", topic: "rex-home", token: "********" },
  gotify: { enabled: false, server: "", token: "" },
  webhook: { enabled: false, url: "" },
  mqtt: {
    enabled: false,
    host: "",
    port: 1883,
    tls: false,
    username: "",
    password: "",
    baseTopic: "houndlog",
    discovery: true,
    discoveryPrefix: "homeassistant",
    allowSessionControl: false,
  },
  desktop: { enabled: false },
};

type Answer = unknown | { reject: string };

/** A core answering each command from `answers` (a function of the arguments, or a value); every call is recorded. */
function fakeCore(answers: Record<string, Answer | ((args: Record<string, unknown>) => Answer)>) {
  const calls: [string, Record<string, unknown>][] = [];
  const call = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const entry = answers[name];
    const answer = typeof entry === "function" ? (entry as (a: Record<string, unknown>) => Answer)(args) : entry;
    if (answer && typeof answer === "object" && "reject" in answer) throw (answer as { reject: string }).reject;
    return answer;
  });
  const sent = (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args);
  return { call: call as never, calls, sent };
}

const settle = () => act(async () => {});
const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const savedSettings = (core: ReturnType<typeof fakeCore>) => core.sent("save_alert_settings").map((a) => a.settings as AlertSettings);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Alerts tab", () => {
  it("says why the settings cannot be read, and reads them again on request", async () => {
    let answer: Answer = { reject: "Command get_alert_settings not found" };
    const core = fakeCore({ get_alert_settings: () => answer, get_alert_deliveries: [] });
    render(<AlertsTab call={core.call} />);
    await settle();
    expect(screen.getByText("Could not load the alert settings: Command get_alert_settings not found")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    answer = STORED;
    click("Try again");
    await settle();
    expect(input("Topic").value).toBe("rex-home");
  });

  it("shows the core's refusal as it came and keeps everything typed", async () => {
    const core = fakeCore({
      get_alert_settings: STORED,
      get_alert_deliveries: [],
      save_alert_settings: { reject: "ntfy.topic must be 1 to 64 letters, digits, - or _" },
    });
    render(<AlertsTab call={core.call} />);
    await settle();
    type("Topic", "rex home!");
    type("Cool-down (minutes)", "15");
    click("Save");
    await settle();
    expect(screen.getByRole("status").textContent).toBe("ntfy.topic must be 1 to 64 letters, digits, - or _");
    expect(input("Topic").value).toBe("rex home!");
    expect(input("Cool-down (minutes)").value).toBe("15");
    expect(savedSettings(core).map((s) => [s.ntfy.topic, s.rule.cooldownMinutes])).toEqual([["rex home!", 15]]);
  });

  it("refuses a number field without a number itself, naming it, and sends nothing", async () => {
    const core = fakeCore({ get_alert_settings: STORED, get_alert_deliveries: [] });
    render(<AlertsTab call={core.call} />);
    await settle();
    type("Port", "");
    click("Save");
    await settle();
    expect(screen.getByRole("status").textContent).toBe("MQTT port must be a number");
    expect(core.sent("save_alert_settings")).toEqual([]);
  });

  it("keeps a stored secret masked: saved unchanged it stays, cleared it goes, typed it replaces the mask whole", async () => {
    const core = fakeCore({
      get_alert_settings: STORED,
      get_alert_deliveries: [],
      // The core answers what it stored, secrets masked again.
      save_alert_settings: ({ settings }: Record<string, unknown>) => {
        const s = settings as AlertSettings;
        return { ...s, ntfy: { ...s.ntfy, token: s.ntfy.token === "" ? "" : "********" } };
      },
    });
    render(<AlertsTab call={core.call} />);
    await settle();
    const token = input("Access token");
    expect([token.type, token.value]).toEqual(["password", "********"]);
    expect(screen.getByText("Stored. Type a new one to replace it.")).toBeTruthy();

    click("Save");
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Saved");
    click("Clear Access token");
    expect(input("Access token").value).toBe("");
    click("Save");
    await settle();
    expect(screen.queryByRole("button", { name: "Clear Access token" })).toBeNull();
    type("Access token", "tk_new");
    click("Save");
    await settle();
    expect(savedSettings(core).map((s) => s.ntfy.token)).toEqual(["********", "", "tk_new"]);
    expect(input("Access token").value).toBe("********");
  });

  it("shows restlessness and door sounds as not counting until switched on, and saves the switch with the rule", async () => {
    const core = fakeCore({ get_alert_settings: STORED, get_alert_deliveries: [], save_alert_settings: ({ settings }: Record<string, unknown>) => settings });
    render(<AlertsTab call={core.call} />);
    await settle();
    const toggle = screen.getByRole("switch", { name: "Restlessness and door sounds count toward an episode" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    click("Save");
    await settle();
    expect(savedSettings(core).map((s) => s.rule)).toEqual([{ ...STORED.rule, countActivity: true }]);
  });

  it.each<{ name: string; answer: DeliveryResult | { reject: string }; shown: string }>([
    { name: "delivered", answer: { ok: true, status: 200 }, shown: "Delivered (HTTP 200)" },
    { name: "refused by the server", answer: { ok: false, status: 403, error: "ntfy answered 403 Forbidden" }, shown: "ntfy answered 403 Forbidden" },
    { name: "not sent at all", answer: { reject: "Command send_test_alert not found" }, shown: "Command send_test_alert not found" },
  ])("shows a test's result ($name) and reads the deliveries again", async ({ answer, shown }) => {
    const deliveries: AlertDelivery[] = [];
    const core = fakeCore({ get_alert_settings: STORED, get_alert_deliveries: () => deliveries, send_test_alert: answer });
    render(<AlertsTab call={core.call} />);
    await settle();
    expect(screen.getByText("No alerts sent yet.")).toBeTruthy();
    deliveries.push({ channel: "ntfy", at: Date.UTC(2026, 11, 19, 20, 41), event: "test", sessionId: null, attempts: 1, ok: false, error: "connection refused" });
    const ntfy = screen.getByText("ntfy", { selector: "h3" }).closest("[data-channel]") as HTMLElement;
    fireEvent.click(within(ntfy).getByRole("button", { name: "Send test alert" }));
    await settle();
    expect(core.sent("send_test_alert")).toEqual([{ channel: "ntfy" }]);
    expect(ntfy.textContent).toContain(shown);
    expect(screen.getByTestId("deliveries").textContent).toContain("connection refused · test");
  });

  it("tests only saved settings", async () => {
    const core = fakeCore({ get_alert_settings: STORED, get_alert_deliveries: [], save_alert_settings: ({ settings }: Record<string, unknown>) => settings });
    render(<AlertsTab call={core.call} />);
    await settle();
    type("Topic", "rex-away");
    const buttons = () => screen.getAllByRole("button", { name: /Send test alert/ }) as HTMLButtonElement[];
    expect(buttons().every((b) => b.disabled)).toBe(true);
    expect(screen.getAllByText("Save your changes to test them.")).toHaveLength(4);
    click("Save");
    await settle();
    expect(buttons().every((b) => !b.disabled)).toBe(true);
  });

  it("reads the deliveries again while the tab is open, and stops when it closes", async () => {
    vi.useFakeTimers();
    const core = fakeCore({ get_alert_settings: STORED, get_alert_deliveries: { reject: "Command get_alert_deliveries not found" } });
    const view = render(<AlertsTab call={core.call} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Could not load the deliveries: Command get_alert_deliveries not found")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2 * DELIVERIES_REFRESH_MS));
    expect(core.sent("get_alert_deliveries")).toHaveLength(3);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(2 * DELIVERIES_REFRESH_MS));
    expect(core.sent("get_alert_deliveries")).toHaveLength(3);
  });
});
