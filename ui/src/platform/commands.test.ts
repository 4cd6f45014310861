// The page's command map against the native core's own declarations: the
// command table and the argument table each platform command registers with.
// A name, an argument or an argument's kind that differs in either direction
// is a call that type-checks here and is refused by the core (or an argument
// the core reads that the page can never send).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { COMMANDS } from "./commands";

const NATIVE_SRC = resolve(__dirname, "../../../src");
const UI_SRC = resolve(__dirname, "..");
const COMMAND_TABLE = join(NATIVE_SRC, "bridge/command_table.cpp");

type Signature = Record<string, string>;
/** Each command's arguments: name → kind as the page writes it ("text", "boolean?"). */
type Contract = Map<string, Signature>;

/** The text inside the brace that opens at `open`, skipping string literals and comments. */
function braced(text: string, open: number): string {
  if (text[open] !== "{") throw new Error(`expected "{" at ${text.slice(open, open + 40)}`);
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      for (i++; i < text.length && text[i] !== '"'; i++) if (text[i] === "\\") i++;
    } else if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return text.slice(open + 1, i);
  }
  throw new Error(`unclosed "{" at ${text.slice(open, open + 40)}`);
}

/** The comma-separated items of a braced list, nested braces kept whole. */
function items(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i <= list.length; i++) {
    const c = list[i];
    if (c === '"') for (i++; i < list.length && list[i] !== '"'; i++) if (list[i] === "\\") i++;
    if (c === "{") depth++;
    if (c === "}") depth--;
    if ((c === "," && depth === 0) || i === list.length) {
      const item = list.slice(start, i).replace(/\/\/[^\n]*/g, "").trim();
      if (item) out.push(item);
      start = i + 1;
    }
  }
  return out;
}

/** "TextList" → "textList", "U16" → "u16": the page's word for a native kind. */
const kindWord = (native: string): string => native[0].toLowerCase() + native.slice(1);

/** The declared commands of command_table.cpp's text. */
function declaredContract(text: string): Map<string, Signature> {
  const start = text.search(/std::vector<CommandDeclaration>\s+table\s*=\s*\{/);
  if (start < 0) throw new Error("no command table found");
  const contract = new Map<string, Signature>();
  for (const entry of items(braced(text, text.indexOf("{", start)))) {
    const [name, kind, args] = items(braced(entry, 0));
    const command = /^"(\w+)"$/.exec(name ?? "");
    if (!command || !/^Kind::(Sync|Async)$/.test(kind ?? "") || !args?.startsWith("{"))
      throw new Error(`cannot read the command entry ${entry}`);
    const signature: Record<string, string> = {};
    for (const arg of items(braced(args, 0))) {
      const m = /^\{\s*"(\w+)"\s*,\s*(?:T|ArgType)::(\w+)\s*\}$/.exec(arg);
      if (!m) throw new Error(`cannot read argument ${arg} of ${command[1]}`);
      signature[m[1]] = kindWord(m[2]);
    }
    contract.set(command[1], signature);
  }
  return contract;
}

/** One argument's fields: `"name", PluginArgType::Kind[, required]`. */
function pluginArg(fields: string, where: string): [string, string] {
  const m = /^"(\w+)"\s*,\s*(?:bridge::)?PluginArgType::(\w+)\s*(?:,\s*(true|false))?$/.exec(fields.trim());
  if (!m) throw new Error(`cannot read argument ${fields} of ${where}`);
  return [m[1], kindWord(m[2]) + (m[3] === "false" ? "?" : "")];
}

/** A table's text: inline `{…}` or the name of a `PluginArgs` defined in the same file. */
function pluginTable(file: string, table: string, where: string): Record<string, string> {
  const signature: Record<string, string> = {};
  for (const entry of items(table)) {
    let fields: string;
    if (entry.startsWith("{")) fields = braced(entry, 0);
    else {
      const shared = new RegExp(`PluginArgDeclaration\\s+${entry}\\s*\\{`).exec(file);
      if (!shared) throw new Error(`cannot find argument ${entry} of ${where}`);
      fields = braced(file, shared.index + shared[0].length - 1);
    }
    const [name, kind] = pluginArg(fields, where);
    signature[name] = kind;
  }
  return signature;
}

const REGISTRATION = /\.add\(\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*(?:bridge::)?Kind::(?:Sync|Async)\s*,\s*/g;

/**
 * The platform commands registered in the given source texts; a command
 * registered without a table maps to null.
 */
function platformContract(files: readonly string[]): Map<string, Record<string, string> | null> {
  const contract = new Map<string, Record<string, string> | null>();
  for (const file of files) {
    const found = [...file.matchAll(REGISTRATION)];
    const attempts = file.match(/\.add\(\s*"/g)?.length ?? 0;
    if (found.length !== attempts) throw new Error(`cannot read ${attempts - found.length} registration(s) in ${file.slice(0, 80)}`);
    for (const m of found) {
      const name = `plugin:${m[1]}|${m[2]}`;
      const rest = file.slice(m.index + m[0].length);
      if (rest.startsWith("[")) contract.set(name, null);
      else if (rest.startsWith("{")) contract.set(name, pluginTable(file, braced(rest, 0), name));
      else {
        const named = /^(\w+)\s*,/.exec(rest);
        const table = named && new RegExp(`PluginArgs\\s+${named[1]}\\s*\\{`).exec(file);
        if (!table) throw new Error(`cannot find the argument table of ${name}`);
        contract.set(name, pluginTable(file, braced(file, table.index + table[0].length - 1), name));
      }
    }
  }
  return contract;
}

/** The whole native contract: a platform command registered without a table takes no arguments. */
function nativeContract(commandTable: string, platformFiles: readonly string[]): Contract {
  const contract: Contract = declaredContract(commandTable);
  for (const [name, signature] of platformContract(platformFiles)) {
    contract.set(name, signature ?? {});
  }
  return contract;
}

type CommandMap = Readonly<Record<string, { readonly args: Readonly<Record<string, string>> }>>;

function pageContract(map: CommandMap): Contract {
  return new Map(Object.entries(map).map(([name, { args }]) => [name, { ...args }]));
}

/** What differs between the two, one line each. */
function differences(native: Contract, page: Contract): string[] {
  const out: string[] = [];
  for (const [name, signature] of native) {
    const ours = page.get(name);
    if (!ours) {
      out.push(`${name}: declared natively, missing from the page's map`);
      continue;
    }
    for (const [arg, kind] of Object.entries(signature)) {
      if (!(arg in ours)) out.push(`${name}: argument \`${arg}\` (${kind}) declared natively, missing from the page's map`);
      else if (ours[arg] !== kind) out.push(`${name}: argument \`${arg}\` is ${kind} natively, ${ours[arg]} in the page's map`);
    }
    for (const [arg, kind] of Object.entries(ours))
      if (!(arg in signature)) out.push(`${name}: argument \`${arg}\` (${kind}) in the page's map, not declared natively`);
  }
  for (const name of page.keys()) if (!native.has(name)) out.push(`${name}: in the page's map, not a native command`);
  return out;
}

function sourceFiles(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path, pattern);
    return pattern.test(name) ? [path] : [];
  });
}

const commandTable = readFileSync(COMMAND_TABLE, "utf8");
// The files that register platform commands: every one takes the registry.
const platformFiles = sourceFiles(NATIVE_SRC, /\.cpp$/)
  .map((path) => readFileSync(path, "utf8"))
  .filter((text) => text.includes("PluginRegistry&"));

describe("the page's command map", () => {
  it("names every native command with the same arguments of the same kinds, and nothing else", () => {
    expect(differences(nativeContract(commandTable, platformFiles), pageContract(COMMANDS))).toEqual([]);
  });

  it("reads every native command, so a command it could not read cannot pass unseen", () => {
    const native = nativeContract(commandTable, platformFiles);
    expect(native.get("extract_video_clip")).toEqual({ inputPath: "text", startSec: "number", durationSec: "number", outputPath: "text" });
    expect(native.get("plugin:fs|write_file")).toEqual({ path: "text", data: "array", append: "boolean?" });
    expect(native.get("plugin:path|is_absolute")).toEqual({ path: "text" });
    expect(native.get("plugin:app|version")).toEqual({});
    // As many declared commands as the table has entries.
    expect([...native.keys()].filter((name) => !name.startsWith("plugin:"))).toHaveLength(
      commandTable.match(/Kind::(Sync|Async)/g)!.length,
    );
  });

  const fsService = platformFiles.find((text) => text.includes('r.add("fs", "write_text_file"'))!;
  const edits: Array<{
    what: string;
    table?: [string, string];
    fs?: [string, string];
    page?: (map: Record<string, { args: Record<string, string> }>) => void;
    found: string[];
  }> = [
    {
      what: "a renamed argument in the command table",
      table: ['{"sessionId", T::Integer}, {"filename", T::Text}', '{"session", T::Integer}, {"filename", T::Text}'],
      found: [
        "save_clip: argument `session` (integer) declared natively, missing from the page's map",
        "save_clip: argument `sessionId` (integer) in the page's map, not declared natively",
      ],
    },
    {
      what: "a changed type in the command table",
      table: ['{"port", T::U16}', '{"port", T::Integer}'],
      found: ["start_monitor_server: argument `port` is integer natively, u16 in the page's map"],
    },
    {
      what: "a command the table no longer declares",
      table: ['{"delete_all_clips", Kind::Sync, {}},', ""],
      found: ["delete_all_clips: in the page's map, not a native command"],
    },
    {
      what: "a command the table declares and the page's map lacks",
      table: ['{"get_clips_dir", Kind::Sync, {}},', '{"get_clips_dir", Kind::Sync, {}},\n{"rotate_clip", Kind::Async, {{"path", T::Text}}, Lane::Tools},'],
      found: ["rotate_clip: declared natively, missing from the page's map"],
    },
    {
      what: "a renamed argument in a platform command's table",
      fs: ['{"contents", PluginArgType::Text}', '{"text", PluginArgType::Text}'],
      found: [
        "plugin:fs|write_text_file: argument `text` (text) declared natively, missing from the page's map",
        "plugin:fs|write_text_file: argument `contents` (text) in the page's map, not declared natively",
      ],
    },
    {
      what: "an optional argument made required where several commands share it",
      fs: ['kRecursive{"recursive", PluginArgType::Boolean, false}', 'kRecursive{"recursive", PluginArgType::Boolean}'],
      found: [
        "plugin:fs|remove: argument `recursive` is boolean natively, boolean? in the page's map",
        "plugin:fs|mkdir: argument `recursive` is boolean natively, boolean? in the page's map",
      ],
    },
    {
      what: "a platform command registered and not in the page's map",
      fs: ['r.add("fs", "exists"', 'r.add("fs", "rename", Kind::Sync, {kPath}, nullptr);\n    r.add("fs", "exists"'],
      found: ["plugin:fs|rename: declared natively, missing from the page's map"],
    },
    {
      what: "an argument renamed on the page's side",
      page: (map) => {
        map.get_reel_path = { args: { session: "integer" } };
      },
      found: [
        "get_reel_path: argument `sessionId` (integer) declared natively, missing from the page's map",
        "get_reel_path: argument `session` (integer) in the page's map, not declared natively",
      ],
    },
    {
      what: "a type changed on the page's side",
      page: (map) => {
        map["plugin:process|exit"] = { args: { code: "integer" } };
      },
      found: ["plugin:process|exit: argument `code` is integer? natively, integer in the page's map"],
    },
    {
      what: "a command the page's map invents",
      page: (map) => {
        map.rotate_clip = { args: { path: "text" } };
      },
      found: ["rotate_clip: in the page's map, not a native command"],
    },
  ];
  it.each(edits)("finds $what", ({ table, fs, page, found }) => {
    const replaced = (text: string, edit?: [string, string]) => {
      if (!edit) return text;
      expect(text).toContain(edit[0]);
      return text.replace(edit[0], edit[1]);
    };
    const files = platformFiles.map((text) => (text === fsService ? replaced(text, fs) : text));
    const map = Object.fromEntries(Object.entries(COMMANDS).map(([name, { args }]) => [name, { args: { ...args } }]));
    page?.(map);
    expect(differences(nativeContract(replaced(commandTable, table), files), pageContract(map))).toEqual(found);
  });

  it("refuses to read what it does not understand rather than skip it", () => {
    expect(() => declaredContract(commandTable.replace('{"path", T::Text}', '{"path", T::Text, 1}'))).toThrow(
      'cannot read argument {"path", T::Text, 1} of read_clip',
    );
    expect(() => platformContract(['r.add("fs", name, Kind::Sync, {kPath}, body);'])).toThrow("cannot read 1 registration(s)");
    expect(() => platformContract(['r.add("fs", "exists", Kind::Sync, kMissing, body);'])).toThrow(
      "cannot find the argument table of plugin:fs|exists",
    );
  });
});

describe("bridge calls", () => {
  it("go through call(): no module sends a command by name through the transport", () => {
    const allowed = new Set(["platform/commands.ts", "platform/invoke.ts"]);
    const senders = sourceFiles(UI_SRC, /\.tsx?$/)
      .filter((path) => !/\.test\.tsx?$/.test(path) && !allowed.has(relative(UI_SRC, path)))
      .filter((path) => /\binvoke\s*(<[^>]*>)?\s*\(\s*["'`]/.test(readFileSync(path, "utf8")))
      .map((path) => relative(UI_SRC, path));
    expect(senders).toEqual([]);
  });
});
