// Clients of the native file and path services. The file service only reaches
// the temporary directory and the app data directory.
import { call } from "./commands";

export function tempDir(): Promise<string> {
  return call("plugin:path|resolve_directory", { directory: "temp" });
}

export function joinPath(dir: string, name: string): string {
  return dir.endsWith("/") ? dir + name : `${dir}/${name}`;
}

export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await call("plugin:fs|write_file", { path, data: Array.from(bytes) });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await call("plugin:fs|read_file", { path }));
}
