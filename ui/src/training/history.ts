// The stored sessions as the training rule reads them.
import type { OwnerVerdictText, TrainingRow } from "@/data";
import { calmSecondsOf, outcomeOf, type Outcome, type OutcomeFacts, type OwnerVerdict } from "./outcome";
import type { PastSession } from "./suggestion";

export function ownerVerdictOf(verdict: OwnerVerdictText | null | undefined, stressSeconds: number | null | undefined): OwnerVerdict | null {
  if (verdict === "fine") return { kind: "fine" };
  if (verdict === "stress") return { kind: "stress", atSeconds: stressSeconds ?? 0 };
  return null;
}

export const episodeStartsOf = (text: string | null): number[] => (text ? text.split(",").map(Number).filter(Number.isFinite) : []);

export function factsOfRow(row: TrainingRow): OutcomeFacts {
  return {
    plannedSeconds: row.planned_seconds,
    durationSeconds: row.duration_seconds,
    episodeStartsMs: episodeStartsOf(row.episode_starts),
    owner: ownerVerdictOf(row.owner_verdict, row.owner_stress_seconds),
  };
}

export interface TrainedSession extends PastSession {
  startedAt: string;
  durationSeconds: number;
  outcome: Outcome;
}

export function trainingHistory(rows: readonly TrainingRow[]): TrainedSession[] {
  return rows.map((row) => {
    const facts = factsOfRow(row);
    return {
      id: row.id,
      startedAt: row.started_at,
      durationSeconds: row.duration_seconds,
      plannedSeconds: row.planned_seconds,
      outcome: outcomeOf(facts),
      calmSeconds: calmSecondsOf(facts),
    };
  });
}
