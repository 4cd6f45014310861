// Client of the native SQL service ("plugin:sql|…" on the bridge).
//
// The service answers `load` with the identifier to name in later requests,
// `execute` with the pair [rows affected, last inserted row id], and `select`
// with an array of row objects keyed by column name. Parameters are written
// $1, $2, … in the SQL text and bound by position from `values`.
//
// The bridge rejects with the service's plain failure text; here it becomes an
// Error carrying exactly that text, so callers can log or show `message`.

import { errorText } from "@/lib/error-text";
import { call, type BridgeCall } from "./commands";

type SqlCommand = "plugin:sql|load" | "plugin:sql|execute" | "plugin:sql|select";

export type SqlValue = number | string | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

const sql: BridgeCall<SqlCommand> = async (name, ...args) => {
  try {
    return await call(name, ...args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(errorText(failure, "Unknown error"));
  }
};

/** An open database, named by the identifier its `load` answered. */
export class SqlDatabase {
  private constructor(readonly path: string) {}

  static async load(identifier: string): Promise<SqlDatabase> {
    const path = await sql("plugin:sql|load", { db: identifier });
    return new SqlDatabase(path);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await sql("plugin:sql|execute", { db: this.path, query, values });
    return { rowsAffected, lastInsertId };
  }

  async select<Row>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    // The query decides the columns; the service answers them as stored.
    return (await sql("plugin:sql|select", { db: this.path, query, values })) as Row[];
  }
}
