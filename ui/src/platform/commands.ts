// Every command the page may send over the bridge: its arguments and its answer.
//
// The native core declares the same commands with typed arguments (the
// command table, and the table each platform service registers with); this
// map is the page's copy of that contract, and `commands.test.ts` reads the
// native tables and fails when a name, an argument or its type differs in
// either direction. Call sites go through `call`, so a renamed or retyped
// argument fails the type check instead of a browser test.
//
// An argument's type is written as the kind the core decodes ("integer",
// "bytes", …); a trailing "?" marks one the core lets the page leave out.

import type { AlertDelivery, AlertSettings, DeliveryResult } from "./alerts";
import type { DesktopEvent, KeepAwakeStatus, MonitorAddress } from "./desktop";
import { invoke } from "./invoke";
import type { StorageStats } from "./storage";
import type { DownloadEvent, FoundUpdate } from "./updater";

/** What each kind of argument is on the page's side. */
interface ArgKindTypes {
  text: string;
  integer: number;
  number: number;
  u16: number;
  boolean: boolean;
  /** One number per byte: as an array, or the bytes themselves, which `invoke` writes as that array without making one. */
  bytes: readonly number[] | Uint8Array;
  textList: readonly string[];
  array: readonly unknown[];
  object: Readonly<Record<string, unknown>>;
}

export type ArgKind = keyof ArgKindTypes;
export type ArgDecl = ArgKind | `${ArgKind}?`;

/** A command's declaration: its argument kinds, and its answer as a type only. */
interface Declaration<A extends Readonly<Record<string, ArgDecl>>, R> {
  readonly args: A;
  /** Never set: carries the answer's type. */
  readonly answer?: R;
}

function answers<R>() {
  return <const A extends Readonly<Record<string, ArgDecl>>>(args: A): Declaration<A, R> => ({ args });
}

/** Where a filmed session's recording stands: its file and the seconds ffmpeg can read of it. */
export interface RecordingProbe {
  path: string;
  durationSec: number;
}

/** How many phones read the monitor's picture stream and its socket (the figures and the sound) now. */
export interface MonitorWatchers {
  pictures: number;
  sound: number;
}

const path = { path: "text" } as const;

export const COMMANDS = {
  save_clip: answers<string>()({ sessionId: "integer", filename: "text", data: "bytes" }),
  read_clip: answers<number[]>()({ path: "text" }),
  copy_file: answers<null>()({ src: "text", dest: "text" }),
  save_export: answers<null>()({ path: "text", contents: "text" }),
  save_trainer_pdf: answers<null>()({ path: "text", report: "object" }),
  get_clips_dir: answers<string>()({}),
  get_reel_path: answers<string | null>()({ sessionId: "integer" }),
  list_session_clips: answers<string[]>()({ sessionId: "integer" }),
  append_recording_chunk: answers<string>()({ sessionId: "integer", data: "bytes" }),
  delete_recording: answers<null>()({ sessionId: "integer" }),
  list_recorded_sessions: answers<number[]>()({}),
  delete_session_clips: answers<null>()({ sessionId: "integer" }),
  delete_all_clips: answers<null>()({}),
  save_pet_photo: answers<string>()({ sourcePath: "text" }),
  read_pet_photo: answers<number[] | null>()({}),
  get_storage_stats: answers<StorageStats>()({}),
  extract_audio: answers<string>()({ inputPath: "text" }),
  cleanup_temp_audio: answers<null>()({ path: "text" }),
  extract_motion_frames: answers<string | null>()({ inputPath: "text" }),
  extract_video_clip: answers<string>()({ inputPath: "text", startSec: "number", durationSec: "number", outputPath: "text" }),
  generate_reel: answers<string>()({ sessionId: "integer", clipPaths: "textList" }),
  generate_thumbnail: answers<string>()({ videoPath: "text", outputPath: "text" }),
  probe_recording: answers<RecordingProbe | null>()({ sessionId: "integer" }),
  start_monitor_server: answers<string>()({ petName: "text", port: "u16" }),
  stop_monitor_server: answers<null>()({}),
  get_monitor_url: answers<string | null>()({}),
  /** A new pairing key; every paired phone must scan the new QR code. Answers the new URL, or null while the server is not running. */
  unpair_monitor_phones: answers<string | null>()({}),
  set_session_active: answers<null>()({ active: "boolean" }),
  check_remote_start_request: answers<boolean>()({}),
  check_remote_stop_request: answers<boolean>()({}),
  push_video_frame: answers<null>()({ data: "bytes" }),
  push_audio_chunk: answers<null>()({ data: "bytes" }),
  push_monitor_stats: answers<null>()({ statsJson: "text" }),
  get_monitor_watchers: answers<MonitorWatchers>()({}),
  get_alert_settings: answers<AlertSettings>()({}),
  /** Checks every field and stores all or nothing; answers the stored settings, secrets masked. */
  save_alert_settings: answers<AlertSettings>()({ settings: "object" }),
  send_test_alert: answers<DeliveryResult>()({ channel: "text" }),
  get_alert_deliveries: answers<AlertDelivery[]>()({}),
  /** Queues the alert on every enabled channel and answers at once: how many channels it went to, and its texts. */
  send_alert: answers<{ queued: number; title: string; body: string }>()({ alert: "object" }),
  publish_session_event: answers<null>()({ event: "object" }),
  get_keep_awake_status: answers<KeepAwakeStatus>()({}),
  /** Shows a desktop notification; clicking it sends `openPath` ("" for none) back on the desktop channel. */
  notify_desktop: answers<null>()({ title: "text", body: "text", openPath: "text" }),
  /** While active, closing the window is held and the page is asked on the desktop channel. */
  set_close_guard: answers<null>()({ active: "boolean" }),
  list_monitor_addresses: answers<MonitorAddress[]>()({}),
  /** The monitor URL names this interface's address from now on; answers the URL, null while no server runs. */
  set_monitor_interface: answers<string | null>()({ interface: "text" }),

  "plugin:app|name": answers<string>()({}),
  "plugin:app|version": answers<string>()({}),
  "plugin:app|identifier": answers<string>()({}),
  "plugin:app|bundle_type": answers<string>()({}),
  "plugin:path|resolve_directory": answers<string>()({ directory: "text" }),
  "plugin:path|join": answers<string>()({ paths: "textList?" }),
  "plugin:path|normalize": answers<string>()(path),
  "plugin:path|basename": answers<string>()(path),
  "plugin:path|dirname": answers<string>()(path),
  "plugin:path|extname": answers<string>()(path),
  "plugin:path|is_absolute": answers<boolean>()(path),
  "plugin:resources|close": answers<null>()({}),
  "plugin:os|platform": answers<string>()({}),
  "plugin:os|family": answers<string>()({}),
  "plugin:os|os_type": answers<string>()({}),
  "plugin:os|exe_extension": answers<string>()({}),
  "plugin:os|arch": answers<string>()({}),
  "plugin:os|version": answers<string>()({}),
  "plugin:os|locale": answers<string | null>()({}),
  "plugin:process|exit": answers<null>()({ code: "integer?" }),
  "plugin:process|restart": answers<null>()({}),
  "plugin:fs|read_file": answers<number[]>()(path),
  "plugin:fs|read_text_file": answers<string>()(path),
  "plugin:fs|write_file": answers<null>()({ path: "text", data: "array", append: "boolean?" }),
  "plugin:fs|write_text_file": answers<null>()({ path: "text", contents: "text", append: "boolean?" }),
  "plugin:fs|exists": answers<boolean>()(path),
  "plugin:fs|remove": answers<null>()({ path: "text", recursive: "boolean?" }),
  "plugin:fs|mkdir": answers<null>()({ path: "text", recursive: "boolean?" }),
  "plugin:dialog|open": answers<string | null>()({ title: "text?", filters: "array?" }),
  "plugin:dialog|save": answers<string | null>()({ title: "text?", filters: "array?", defaultPath: "text?" }),
  "plugin:dialog|message": answers<null>()({ kind: "text?", title: "text?", message: "text?" }),
  "plugin:opener|open_url": answers<null>()({ url: "text?" }),
  "plugin:opener|reveal_item_in_dir": answers<null>()({ path: "text?" }),
  // A download's channel, or the desktop's.
  "plugin:channel|fetch": answers<DownloadEvent[] | DesktopEvent[]>()({ id: "text" }),
  "plugin:startup|report": answers<null>()({ marks: "object" }),
  "plugin:sql|load": answers<string>()({ db: "text" }),
  "plugin:sql|execute": answers<[number, number]>()({ db: "text", query: "text", values: "array?" }),
  // Rows keyed by column name; what a row holds is the query's to know.
  "plugin:sql|select": answers<unknown[]>()({ db: "text", query: "text", values: "array?" }),
  "plugin:sql|close": answers<null>()({ db: "text?" }),
  "plugin:updater|check": answers<FoundUpdate | null>()({}),
  "plugin:updater|download": answers<null>()({ rid: "integer", onEvent: "text?" }),
  "plugin:updater|install": answers<null>()({ rid: "integer", onEvent: "text?" }),
  "plugin:updater|download_and_install": answers<null>()({ rid: "integer", onEvent: "text?" }),
} as const;

type Table = typeof COMMANDS;
export type CommandName = keyof Table;

type Simplify<T> = { [K in keyof T]: T[K] };
type KindOf<D> = D extends `${infer Kind}?` ? Kind : D;
type Required<A> = { [K in keyof A as A[K] extends `${string}?` ? never : K]: ArgKindTypes[KindOf<A[K]> & ArgKind] };
type Optional<A> = { [K in keyof A as A[K] extends `${string}?` ? K : never]?: ArgKindTypes[KindOf<A[K]> & ArgKind] | null };
type ArgsOf<A> = Simplify<Required<A> & Optional<A>>;
type AnswerOf<D> = D extends Declaration<Readonly<Record<string, ArgDecl>>, infer R> ? R : never;

/** The contract: every command's arguments and answer. */
export type Commands = { [N in CommandName]: { args: ArgsOf<Table[N]["args"]>; result: AnswerOf<Table[N]> } };
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
export type CommandResult<N extends CommandName> = Commands[N]["result"];

/** A command without required arguments may be called without any. */
type ArgsParam<N extends CommandName> =
  Record<string, never> extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

/**
 * A bridge call typed to the commands in `N`: what a module that takes the
 * bridge as a dependency names, so its fakes answer those commands alone.
 */
export type BridgeCall<N extends CommandName = CommandName> = <C extends N>(
  name: C,
  ...args: ArgsParam<C>
) => Promise<CommandResult<C>>;

/** Sends one command; rejects with the core's plain failure text. */
export const call: BridgeCall = (name, ...args) => invoke<CommandResult<typeof name>>(name, args[0] ?? {});
