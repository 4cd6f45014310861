// What the household taught the detector: the embeddings of the events the
// owner dismissed, against those of the detections that count.

import { getDatabase } from "./database";
import { decodeEmbedding } from "./embedding-codec";

/** The newest detections that count, as the household's own vocalizations to compare against. */
const KEPT_EXAMPLES = 500;

export interface StoredExamples {
  falseAlarms: Float32Array[];
  kept: Float32Array[];
}

function decoded(rows: { embedding_f16: string | null }[]): Float32Array[] {
  return rows.map((r) => decodeEmbedding(r.embedding_f16)).filter((e): e is Float32Array => e !== null);
}

export async function loadHouseholdExamples(): Promise<StoredExamples> {
  const db = await getDatabase();
  const falseAlarms = await db.select<{ embedding_f16: string | null }>(
    "SELECT embedding_f16 FROM vocalization_events WHERE dismissed = 1 AND embedding_f16 IS NOT NULL",
  );
  // No false alarm, no decision: the kept ones are not read for nothing.
  if (falseAlarms.length === 0) return { falseAlarms: [], kept: [] };
  const kept = await db.select<{ embedding_f16: string | null }>(
    "SELECT embedding_f16 FROM vocalization_events WHERE dismissed = 0 AND (probably_not = 0 OR corrected_type IS NOT NULL) " +
      "AND embedding_f16 IS NOT NULL " +
      `ORDER BY id DESC LIMIT ${KEPT_EXAMPLES}`,
  );
  return { falseAlarms: decoded(falseAlarms), kept: decoded(kept) };
}

/** How many dismissed events teach the detector. */
export async function countTaughtExamples(): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM vocalization_events WHERE dismissed = 1 AND embedding_f16 IS NOT NULL");
  return rows[0]?.n ?? 0;
}

/**
 * "Forget what HoundLog learned": the dismissed events' embeddings go, so they
 * teach nothing; the corrections themselves, and every figure, stay.
 */
export async function forgetLearnedExamples(): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE vocalization_events SET embedding_f16 = NULL WHERE dismissed = 1");
}
