// Progress → the trainer's exports, through the save dialog.
import { Download } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { listEpisodesOfSessions, listEventsOfSessions, listFinishedSessionsWithStats } from "@/data";
import { errorText } from "@/lib/error-text";
import { saveFileDialog } from "@/platform/dialog";
import { saveExport, saveTrainerPdf } from "@/platform/media";
import type { PlanPoint } from "@/training/plan-chart";
import { pdfReport } from "./trainer-pdf";
import { trainerCsv, trainerJson, type ExportSession } from "./trainer-export";

type Kind = "csv" | "json" | "pdf";

const FILTERS: Record<Kind, { name: string; extensions: string[] }> = {
  csv: { name: "CSV", extensions: ["csv"] },
  json: { name: "JSON", extensions: ["json"] },
  pdf: { name: "PDF", extensions: ["pdf"] },
};

/** The dog's photo as PNG (Base64), at most 256 px a side; null without one or when it cannot be drawn. */
async function photoPng(url: string | null): Promise<string | null> {
  if (!url) return null;
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const scale = Math.min(1, 256 / Math.max(image.naturalWidth, image.naturalHeight));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
    canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
    canvas.getContext("2d")?.drawImage(image, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/png").split(",")[1] ?? null;
  } catch (e) {
    console.error(`Failed to draw the dog's photo for the PDF (it is left out): ${errorText(e, "no reason given")}`);
    return null;
  }
}

/** Every finished session, oldest first, with its detections (for JSON) and episodes. */
export async function loadExportSessions(withEvents: boolean): Promise<ExportSession[]> {
  const rows = await listFinishedSessionsWithStats();
  const ids = rows.map((r) => r.session_id);
  const [episodes, events] = await Promise.all([listEpisodesOfSessions(ids), withEvents ? listEventsOfSessions(ids) : Promise.resolve([])]);
  const bySession = <T extends { session_id: number }>(list: readonly T[]) => {
    const map = new Map<number, T[]>();
    for (const item of list) map.set(item.session_id, [...(map.get(item.session_id) ?? []), item]);
    return map;
  };
  const episodesOf = bySession(episodes);
  const eventsOf = bySession(events);
  return rows.map((row) => ({ row, episodes: episodesOf.get(row.session_id) ?? [], events: eventsOf.get(row.session_id) ?? [] }));
}

const fileStem = (dog: string) => `${dog.trim().replace(/[^\p{L}\p{N}]+/gu, "-").replace(/^-|-$/g, "") || "dog"}-training`;

export function ExportButtons({ dog, points, photoUrl }: { dog: string; points: readonly PlanPoint[]; photoUrl: string | null }) {
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (kind: Kind) => {
    setBusy(true);
    try {
      const path = await saveFileDialog({ defaultPath: `${fileStem(dog)}.${kind}`, filters: [FILTERS[kind]] });
      if (!path) return;
      const sessions = await loadExportSessions(kind === "json");
      if (kind === "pdf") await saveTrainerPdf(path, pdfReport(dog, sessions, points, await photoPng(photoUrl)));
      else await saveExport(path, kind === "csv" ? trainerCsv(sessions) : trainerJson(dog, sessions, new Date()));
      setStatus({ ok: true, text: `Saved ${sessions.length} session${sessions.length === 1 ? "" : "s"} to ${path}` });
    } catch (e) {
      const text = errorText(e, "Failed to save the export");
      console.error(`Failed to export the ${kind.toUpperCase()} for a trainer: ${text}`);
      setStatus({ ok: false, text });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex gap-2">
        {(["csv", "json", "pdf"] as const).map((kind) => (
          <Button key={kind} size="sm" variant="outline" disabled={busy} onClick={() => void run(kind)}>
            <Download aria-hidden />
            Export {kind.toUpperCase()}
          </Button>
        ))}
      </div>
      {status && (
        <span role={status.ok ? "status" : "alert"} data-testid="export-status" className={`max-w-md text-right text-xs break-words ${status.ok ? "text-muted-foreground" : "text-destructive"}`}>
          {status.text}
        </span>
      )}
    </div>
  );
}
