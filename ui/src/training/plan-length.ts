// The planned absence's length as the owner types it and as the texts show it.
import { formatMinSec } from "@/lib/format";

export const MIN_PLAN_SECONDS = 30;
export const MAX_PLAN_SECONDS = 8 * 3600;

/** "40 s", "4 min 30 s", "10 min", "1 h 5 min": the words of the come-back message and the plan card. */
export function formatPlanLength(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  const parts = [h ? `${h} h` : "", m ? `${m} min` : "", r ? `${r} s` : ""].filter(Boolean);
  return parts.length ? parts.join(" ") : "0 s";
}

/** The field's text for a length: "m:ss", or "h:mm:ss" from an hour. */
export function planLengthText(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 3600) return formatMinSec(s);
  const h = Math.floor(s / 3600);
  return `${h}:${formatMinSec(s - h * 3600).padStart(5, "0")}`;
}

export type ParsedPlan = { ok: true; seconds: number | null } | { ok: false; problem: string };

/**
 * What the owner typed: "m:ss", "h:mm:ss" or whole minutes ("10"); an empty
 * field means no plan. Anything else, or a length outside 30 s–8 h, is refused
 * with the text the screen shows.
 */
export function parsePlanLength(text: string): ParsedPlan {
  const t = text.trim();
  if (t === "") return { ok: true, seconds: null };
  let seconds: number | null = null;
  const clock = /^(?:(\d+):)?(\d+):(\d{2})$/.exec(t);
  if (clock) {
    const [, h = "0", m, s] = clock;
    if (Number(s) < 60 && (clock[1] === undefined || Number(m) < 60)) seconds = Number(h) * 3600 + Number(m) * 60 + Number(s);
  } else if (/^\d+$/.test(t)) seconds = Number(t) * 60;
  if (seconds === null) return { ok: false, problem: `Write the absence as m:ss, h:mm:ss or whole minutes (got "${t}")` };
  if (seconds < MIN_PLAN_SECONDS || seconds > MAX_PLAN_SECONDS)
    return { ok: false, problem: `A practice absence is from 30 s to 8 h (got ${formatPlanLength(seconds)})` };
  return { ok: true, seconds };
}
