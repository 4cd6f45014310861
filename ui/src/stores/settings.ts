// User preferences in the page's local storage, one key per setting
// ("houndlog-setting-<name>"), values as JSON text. Unreadable or missing
// values quietly fall back to the setting's default.

export interface Settings {
  /** Seconds of video kept before and after each vocalization's clip. */
  clipPaddingSec: number;
}

export const SETTING_DEFAULTS: Settings = { clipPaddingSec: 0.5 };

/** The accepted range of each numeric setting, for the settings screen. */
export const SETTING_RANGES: { [K in keyof Settings]: { min: number; max: number } } = {
  clipPaddingSec: { min: 0, max: 10 },
};

const key = (name: string) => `houndlog-setting-${name}`;

/** A stored value counts only when it is a number inside the setting's range. */
function isValid<K extends keyof Settings>(name: K, value: unknown): value is Settings[K] {
  const { min, max } = SETTING_RANGES[name];
  return typeof value === "number" && Number.isFinite(value) && value >= min && value <= max;
}

export function readSetting<K extends keyof Settings>(name: K): Settings[K] {
  const text = localStorage.getItem(key(name));
  if (text === null) return SETTING_DEFAULTS[name];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return SETTING_DEFAULTS[name];
  }
  // Hand-edited or older values ("2", 12, null) would otherwise reach the
  // clip cutting as text or out of range.
  return isValid(name, value) ? value : SETTING_DEFAULTS[name];
}

/**
 * The value a typed text stands for, or null when it is to be ignored
 * (empty, not a number, or outside the setting's range).
 */
export function parseSettingInput<K extends keyof Settings>(name: K, text: string): Settings[K] | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return isValid(name, value) ? value : null;
}

export function writeSetting<K extends keyof Settings>(name: K, value: Settings[K]): void {
  localStorage.setItem(key(name), JSON.stringify(value));
}
