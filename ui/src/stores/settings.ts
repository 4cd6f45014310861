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

export function readSetting<K extends keyof Settings>(name: K): Settings[K] {
  const text = localStorage.getItem(key(name));
  if (text === null) return SETTING_DEFAULTS[name];
  try {
    return JSON.parse(text) as Settings[K];
  } catch {
    return SETTING_DEFAULTS[name];
  }
}

export function writeSetting<K extends keyof Settings>(name: K, value: Settings[K]): void {
  localStorage.setItem(key(name), JSON.stringify(value));
}
