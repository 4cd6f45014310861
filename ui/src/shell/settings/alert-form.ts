// The Alerts tab's form: the settings as the owner edits them (numbers as the
// text typed, so nothing typed is lost), and back. Ranges and addresses are
// the core's to judge, with its own words; the page only refuses a number
// field that holds no number, since the settings cannot carry one.

import type { AlertSettings } from "@/platform/alerts";

type NumberField = "vocalizations" | "windowSeconds" | "cooldownMinutes" | "port";

export interface AlertForm {
  settings: AlertSettings;
  /** The number fields as typed. */
  text: Record<NumberField, string>;
}

/** How the owner reads each number field, for the page's own refusal. */
export const NUMBER_LABELS: Record<NumberField, string> = {
  vocalizations: "Vocalizations that start an episode",
  windowSeconds: "Within (seconds)",
  cooldownMinutes: "Cool-down (minutes)",
  port: "MQTT port",
};

export function formOf(settings: AlertSettings): AlertForm {
  return {
    settings,
    text: {
      vocalizations: String(settings.rule.vocalizations),
      windowSeconds: String(settings.rule.windowSeconds),
      cooldownMinutes: String(settings.rule.cooldownMinutes),
      port: String(settings.mqtt.port),
    },
  };
}

/** The settings to save, or what keeps them from being sent. */
export function settingsOf(form: AlertForm): { settings: AlertSettings } | { problem: string } {
  const numbers = {} as Record<NumberField, number>;
  for (const field of Object.keys(NUMBER_LABELS) as NumberField[]) {
    const text = form.text[field].trim();
    const value = Number(text);
    if (text === "" || !Number.isFinite(value)) return { problem: `${NUMBER_LABELS[field]} must be a number` };
    numbers[field] = value;
  }
  const { port, ...rule } = numbers;
  return {
    settings: { ...form.settings, rule: { ...form.settings.rule, ...rule }, mqtt: { ...form.settings.mqtt, port } },
  };
}

/** Whether the form differs from what is stored. */
export function formChanged(form: AlertForm, saved: AlertForm): boolean {
  return JSON.stringify(form) !== JSON.stringify(saved);
}
