// Client of the native SQL service ("plugin:sql|…" on the bridge).
//
// The service answers `load` with the identifier to name in later requests,
// `execute` with the pair [rows affected, last inserted row id], and `select`
// with an array of row objects keyed by column name. Parameters are written
// $1, $2, … in the SQL text and bound by position from `values`.
//
// The bridge rejects with the service's plain failure text; here it becomes an
// Error carrying exactly that text, so callers can log or show `message`.

import { invoke } from "./invoke";

export type SqlValue = number | string | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(`plugin:sql|${command}`, args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}

/** An open database, named by the identifier its `load` answered. */
export class SqlDatabase {
  private constructor(readonly path: string) {}

  static async load(identifier: string): Promise<SqlDatabase> {
    const path = await call<string>("load", { db: identifier });
    return new SqlDatabase(path);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await call<[number, number]>("execute", { db: this.path, query, values });
    return { rowsAffected, lastInsertId };
  }

  async select<Row>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    return call<Row[]>("select", { db: this.path, query, values });
  }
}
