import { BellRing, CheckCircle2, Send, XCircle } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/cn";
import { errorText } from "@/lib/error-text";
import { useLoad } from "@/lib/use-load";
import { MASKED_SECRET, type AlertChannel, type AlertDelivery, type AlertSettings, type DeliveryResult } from "@/platform/alerts";
import { call as bridgeCall, type BridgeCall } from "@/platform/commands";
import { formChanged, formOf, settingsOf, type AlertForm } from "./alert-form";

type AlertsCommand = "get_alert_settings" | "save_alert_settings" | "send_test_alert" | "get_alert_deliveries";

/** How often the last deliveries are read again while the tab is open. */
export const DELIVERIES_REFRESH_MS = 10_000;

const CHANNEL_NAMES: Record<AlertChannel, string> = { ntfy: "ntfy", gotify: "Gotify", webhook: "Webhook", mqtt: "MQTT" };

const inputClass =
  "h-9 w-full min-w-0 rounded-md border border-border bg-input px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

function Field({ label, help, children }: { label: string; help?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex min-w-0 flex-col gap-1">
      <label htmlFor={id} className="text-xs font-medium">
        {label}
      </label>
      {children(id)}
      {help && <span className="text-[11px] text-muted-foreground">{help}</span>}
    </div>
  );
}

function TextField({ label, help, value, onChange, placeholder, type = "text" }: {
  label: string;
  help?: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  type?: "text" | "number" | "url";
}) {
  return (
    <Field label={label} help={help}>
      {(id) => (
        <input id={id} type={type} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} className={inputClass} />
      )}
    </Field>
  );
}

/**
 * A token or password. The core reads a stored one back masked; saving the
 * mask keeps it, so the field shows the mask until the owner types a new one
 * (which replaces it whole) or clears it.
 */
function SecretField({ label, help, value, onChange }: { label: string; help?: string; value: string; onChange: (value: string) => void }) {
  const stored = value === MASKED_SECRET;
  return (
    <Field label={label} help={stored ? "Stored. Type a new one to replace it." : help}>
      {(id) => (
        <div className="flex gap-2">
          <input
            id={id}
            type="password"
            autoComplete="off"
            value={value}
            placeholder="Not set"
            onFocus={(e) => stored && e.target.select()}
            onChange={(e) => onChange(e.target.value)}
            className={inputClass}
          />
          {value !== "" && (
            <Button type="button" variant="outline" size="sm" className="h-9" onClick={() => onChange("")} aria-label={`Clear ${label}`}>
              Clear
            </Button>
          )}
        </div>
      )}
    </Field>
  );
}

function SwitchRow({ label, help, checked, onChange }: { label: string; help?: string; checked: boolean; onChange: (checked: boolean) => void }) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex flex-col gap-0.5">
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        {help && <span className="text-xs text-muted-foreground">{help}</span>}
      </div>
      <Switch id={id} checked={checked} onCheckedChange={onChange} />
    </div>
  );
}

type TestState = { status: "running" } | { status: "done"; result: DeliveryResult };

function ResultLine({ ok, text }: { ok: boolean; text: string }) {
  const Icon = ok ? CheckCircle2 : XCircle;
  return (
    <span className={cn("flex min-w-0 items-start gap-1.5 text-xs", ok ? "text-calm" : "text-destructive")}>
      <Icon className="mt-px size-3.5 shrink-0" />
      <span className="break-words">{text}</span>
    </span>
  );
}

const deliveryText = (result: DeliveryResult): string =>
  result.ok ? `Delivered${result.status ? ` (HTTP ${result.status})` : ""}` : result.error || `Failed${result.status ? ` (HTTP ${result.status})` : ""}`;

function ChannelCard({
  channel,
  title,
  description,
  enabled,
  onEnabled,
  test,
  testBlocked,
  onTest,
  children,
}: {
  channel: AlertChannel;
  title: string;
  description: string;
  enabled: boolean;
  onEnabled: (enabled: boolean) => void;
  test: TestState | undefined;
  testBlocked: boolean;
  onTest: () => void;
  children: ReactNode;
}) {
  return (
    <Card data-channel={channel}>
      <CardHeader className="flex-row items-start justify-between gap-4">
        <div className="flex flex-col gap-1">
          <CardTitle>{title}</CardTitle>
          <CardDescription>{description}</CardDescription>
        </div>
        <Switch checked={enabled} onCheckedChange={onEnabled} aria-label={`Send alerts with ${title}`} />
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="grid gap-3 sm:grid-cols-2">{children}</div>
        <div className="flex flex-wrap items-center gap-3">
          <Button type="button" variant="outline" size="sm" disabled={testBlocked || test?.status === "running"} onClick={onTest}>
            <Send /> {test?.status === "running" ? "Sending..." : "Send test alert"}
          </Button>
          {testBlocked && <span className="text-xs text-muted-foreground">Save your changes to test them.</span>}
          {test?.status === "done" && <ResultLine ok={test.result.ok} text={deliveryText(test.result)} />}
        </div>
      </CardContent>
    </Card>
  );
}

function useDeliveries({ call }: { call: BridgeCall<"get_alert_deliveries"> }) {
  const deliveries = useLoad(() => call("get_alert_deliveries"), [call]);
  const { reload } = deliveries;
  useEffect(() => {
    const timer = setInterval(() => void reload(), DELIVERIES_REFRESH_MS);
    return () => clearInterval(timer);
  }, [reload]);
  return { deliveries, reload };
}

function DeliveryList({ deliveries }: { deliveries: ReturnType<typeof useDeliveries>["deliveries"] }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Last deliveries</CardTitle>
        <CardDescription>What each channel answered, newest first</CardDescription>
      </CardHeader>
      <CardContent>
        {deliveries.status === "loading" && <p className="text-sm text-muted-foreground">Loading...</p>}
        {deliveries.status === "failed" && (
          <p className="text-sm text-destructive">Could not load the deliveries: {errorText(deliveries.error, "no reason given")}</p>
        )}
        {deliveries.status === "ready" && deliveries.value.length === 0 && <p className="text-sm text-muted-foreground">No alerts sent yet.</p>}
        {deliveries.status === "ready" && deliveries.value.length > 0 && (
          <ul className="flex flex-col divide-y divide-border" data-testid="deliveries">
            {deliveries.value.map((d: AlertDelivery, i) => (
              <li key={`${d.at}-${d.channel}-${i}`} className="grid grid-cols-[11rem_4rem_1fr] items-start gap-3 py-2 text-xs">
                <span className="font-mono text-muted-foreground">{new Date(d.at).toLocaleString()}</span>
                <span className="font-medium">{CHANNEL_NAMES[d.channel] ?? d.channel}</span>
                <ResultLine ok={d.ok} text={`${deliveryText(d)}${d.event === "test" ? " · test" : ""}`} />
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

/** Settings → Alerts: the episode rule, each channel, a test per channel and the last deliveries. */
export function AlertsTab({ call = bridgeCall }: { call?: BridgeCall<AlertsCommand> }) {
  const stored = useLoad(() => call("get_alert_settings"), [call]);
  if (stored.status === "loading" || stored.status === "idle") return <p className="text-sm text-muted-foreground">Loading...</p>;
  if (stored.status === "failed") {
    return (
      <Card>
        <CardContent className="flex flex-col items-start gap-3 pt-5">
          <p className="text-sm text-destructive">Could not load the alert settings: {errorText(stored.error, "no reason given")}</p>
          <Button variant="outline" size="sm" onClick={() => void stored.reload()}>
            Try again
          </Button>
        </CardContent>
      </Card>
    );
  }
  return <AlertsForm initial={stored.value} call={call} />;
}

function AlertsForm({ initial, call }: { initial: AlertSettings; call: BridgeCall<AlertsCommand> }) {
  const [saved, setSaved] = useState(() => formOf(initial));
  const [form, setForm] = useState(saved);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const [tests, setTests] = useState<Partial<Record<AlertChannel, TestState>>>({});
  const { deliveries, reload } = useDeliveries({ call });
  const changed = formChanged(form, saved);
  const s = form.settings;

  const edit = <K extends Exclude<keyof AlertSettings, "rule">>(channel: K, change: Partial<AlertSettings[K]>) =>
    setForm((f) => ({ ...f, settings: { ...f.settings, [channel]: { ...f.settings[channel], ...change } } }));
  const editRule = (change: Partial<AlertSettings["rule"]>) => setForm((f) => ({ ...f, settings: { ...f.settings, rule: { ...f.settings.rule, ...change } } }));
  const editNumber = (field: keyof AlertForm["text"], text: string) => setForm((f) => ({ ...f, text: { ...f.text, [field]: text } }));

  const save = async () => {
    const next = settingsOf(form);
    if ("problem" in next) {
      setOutcome({ ok: false, text: next.problem });
      return;
    }
    setSaving(true);
    setOutcome(null);
    try {
      const answer = await call("save_alert_settings", { settings: { ...next.settings } });
      const fresh = formOf(answer);
      setSaved(fresh);
      setForm(fresh);
      setOutcome({ ok: true, text: "Saved" });
    } catch (error) {
      // The core's refusal names the field; what the owner typed stays.
      setOutcome({ ok: false, text: errorText(error, "The alert settings could not be saved") });
    }
    setSaving(false);
  };

  const test = async (channel: AlertChannel) => {
    setTests((t) => ({ ...t, [channel]: { status: "running" } }));
    let result: DeliveryResult;
    try {
      result = await call("send_test_alert", { channel });
    } catch (error) {
      result = { ok: false, error: errorText(error, "The test alert could not be sent") };
    }
    setTests((t) => ({ ...t, [channel]: { status: "done", result } }));
    void reload();
  };

  const channel = (name: AlertChannel) => ({ test: tests[name], testBlocked: changed, onTest: () => void test(name) });

  return (
    <div className="flex flex-col gap-6" data-testid="alerts-tab">
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <BellRing className="size-4" /> When to alert you
          </CardTitle>
          <CardDescription>
            An episode starts when several vocalizations come close together, and ends after the same time without one. You get at
            most one alert per episode.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="grid gap-3 sm:grid-cols-3">
            <TextField
              label="Vocalizations that start an episode"
              help="1 to 10"
              type="number"
              value={form.text.vocalizations}
              onChange={(v) => editNumber("vocalizations", v)}
            />
            <TextField label="Within (seconds)" help="10 to 600" type="number" value={form.text.windowSeconds} onChange={(v) => editNumber("windowSeconds", v)} />
            <TextField
              label="Cool-down (minutes)"
              help="After an alert, later episodes are recorded but not sent for this long (0 to 120)"
              type="number"
              value={form.text.cooldownMinutes}
              onChange={(v) => editNumber("cooldownMinutes", v)}
            />
          </div>
          <SwitchRow
            label="Quiet mode"
            help="Record episodes in the report card, but send no alerts"
            checked={s.rule.quietMode}
            onChange={(quietMode) => editRule({ quietMode })}
          />
          <SwitchRow
            label="Also alert on the first detection"
            help="An early heads-up at the session's first bark, before any episode"
            checked={s.rule.alertOnFirstDetection}
            onChange={(alertOnFirstDetection) => editRule({ alertOnFirstDetection })}
          />
          <SwitchRow
            label="Restlessness and door sounds count toward an episode"
            help="Each restless period the camera sees and each scratch, knock, door or crash heard counts like a detection"
            checked={s.rule.countActivity}
            onChange={(countActivity) => editRule({ countActivity })}
          />
          <SwitchRow
            label="Also notify on this computer"
            help="A desktop notification when an episode starts while HoundLog's window is not in front"
            checked={s.desktop.enabled}
            onChange={(enabled) => edit("desktop", { enabled })}
          />
        </CardContent>
      </Card>

      <ChannelCard
        channel="ntfy"
        title="ntfy"
        description="Push notifications to your phone through the free ntfy app: subscribe to a topic name only you know."
        enabled={s.ntfy.enabled}
        onEnabled={(enabled) => edit("ntfy", { enabled })}
        {...channel("ntfy")}
      >
        <TextField label="Server" type="url" value={s.ntfy.server} onChange={(server) => edit("ntfy", { server })} placeholder="https://ntfy.sh" />
        <TextField label="Topic" help="Letters, digits, - and _" value={s.ntfy.topic} onChange={(topic) => edit("ntfy", { topic })} />
        <SecretField label="Access token" help="Only for a server that needs one" value={s.ntfy.token} onChange={(token) => edit("ntfy", { token })} />
      </ChannelCard>

      <ChannelCard
        channel="gotify"
        title="Gotify"
        description="Notifications through a Gotify server you run yourself: create an application for HoundLog and paste its token."
        enabled={s.gotify.enabled}
        onEnabled={(enabled) => edit("gotify", { enabled })}
        {...channel("gotify")}
      >
        <TextField label="Server" type="url" value={s.gotify.server} onChange={(server) => edit("gotify", { server })} placeholder="https://gotify.example.org" />
        <SecretField label="Application token" value={s.gotify.token} onChange={(token) => edit("gotify", { token })} />
      </ChannelCard>

      <ChannelCard
        channel="webhook"
        title="Webhook"
        description="Each alert posted as JSON to an address of yours, for home automations and scripts."
        enabled={s.webhook.enabled}
        onEnabled={(enabled) => edit("webhook", { enabled })}
        {...channel("webhook")}
      >
        <TextField label="Address (URL)" type="url" value={s.webhook.url} onChange={(url) => edit("webhook", { url })} placeholder="http://homeassistant.local:8123/api/webhook/…" />
      </ChannelCard>

      <ChannelCard
        channel="mqtt"
        title="MQTT and Home Assistant"
        description="Sessions, figures and episodes published to your MQTT broker; Home Assistant finds HoundLog by itself with discovery on."
        enabled={s.mqtt.enabled}
        onEnabled={(enabled) => edit("mqtt", { enabled })}
        {...channel("mqtt")}
      >
        <TextField label="Broker host" value={s.mqtt.host} onChange={(host) => edit("mqtt", { host })} placeholder="homeassistant.local" />
        <TextField label="Port" type="number" value={form.text.port} onChange={(v) => editNumber("port", v)} />
        <TextField label="Username" value={s.mqtt.username} onChange={(username) => edit("mqtt", { username })} />
        <SecretField label="Password" value={s.mqtt.password} onChange={(password) => edit("mqtt", { password })} />
        <TextField label="Base topic" value={s.mqtt.baseTopic} onChange={(baseTopic) => edit("mqtt", { baseTopic })} />
        <TextField label="Discovery prefix" value={s.mqtt.discoveryPrefix} onChange={(discoveryPrefix) => edit("mqtt", { discoveryPrefix })} />
        <div className="flex flex-col gap-3 sm:col-span-2">
          <SwitchRow label="Use TLS" help="An encrypted connection (usually port 8883)" checked={s.mqtt.tls} onChange={(tls) => edit("mqtt", { tls })} />
          <SwitchRow
            label="Home Assistant discovery"
            checked={s.mqtt.discovery}
            onChange={(discovery) => edit("mqtt", { discovery })}
          />
          <SwitchRow
            label="Allow MQTT to start and finish sessions"
            help="Lets Home Assistant's Monitoring switch start and finish a report card"
            checked={s.mqtt.allowSessionControl}
            onChange={(allowSessionControl) => edit("mqtt", { allowSessionControl })}
          />
        </div>
      </ChannelCard>

      <div className="flex flex-wrap items-center gap-3">
        <Button onClick={() => void save()} disabled={saving}>
          {saving ? "Saving..." : "Save"}
        </Button>
        {outcome && (
          <span role="status">
            <ResultLine ok={outcome.ok} text={outcome.text} />
          </span>
        )}
      </div>

      <DeliveryList deliveries={deliveries} />
    </div>
  );
}
