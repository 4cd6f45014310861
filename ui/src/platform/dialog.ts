// Clients of the native file dialogs. Both answer null when the user cancels.
// In serve mode the core answers the paths named by HOUNDLOG_SERVE_OPEN_PATH
// and HOUNDLOG_SERVE_SAVE_PATH instead, so browser tests can drive them.
import { call } from "./commands";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function openFileDialog(options: { title?: string; filters?: DialogFilter[] } = {}): Promise<string | null> {
  return call("plugin:dialog|open", options);
}

export function saveFileDialog(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] } = {}): Promise<string | null> {
  return call("plugin:dialog|save", options);
}
