import { AlertTriangle, Database, Film, HardDrive, Image, Trash2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { countOf, formatBytes } from "@/lib/format";
import { useLoad } from "@/lib/use-load";
import { deleteAllClips, deleteSessionClips, getStorageStats, type StorageStats } from "@/platform/storage";
import { barSegments, sessionsBySize, type SegmentKind } from "./storage-figures";

const SEGMENT_COLOUR: Record<SegmentKind, string> = {
  clips: "bg-primary",
  database: "bg-warn",
  photos: "bg-calm",
};

export function StorageTab() {
  const load = useLoad(
    () =>
      getStorageStats().catch((e) => {
        console.error("Failed to load storage stats:", e);
        throw e;
      }),
    [],
  );
  const reload = load.reload;
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const deleteOne = async (sessionId: string) => {
    try {
      await deleteSessionClips(Number.parseInt(sessionId, 10));
      await reload();
    } catch (e) {
      console.error("Failed to delete clips:", e);
    }
  };

  const deleteEverything = async () => {
    setDeleting(true);
    try {
      await deleteAllClips();
      await reload();
    } catch (e) {
      console.error("Failed to delete all clips:", e);
    }
    setDeleting(false);
    setConfirming(false);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <HardDrive className="size-4" /> Storage
        </CardTitle>
        <CardDescription>Manage video clips and data stored by HoundLog</CardDescription>
      </CardHeader>
      <CardContent>
        {load.status === "loading" && <p className="text-sm text-muted-foreground">Calculating...</p>}
        {load.status === "failed" && <p className="text-sm text-destructive">Could not load storage info</p>}
        {load.status === "ready" && (
          <Figures stats={load.value} onDeleteSession={deleteOne} onDeleteAll={() => setConfirming(true)} />
        )}
      </CardContent>
      <Dialog open={confirming} onOpenChange={(open) => !deleting && setConfirming(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <AlertTriangle className="size-5 text-destructive" /> Delete All Clips
            </DialogTitle>
            <DialogDescription>
              This will permanently delete all video clips and vocalization reels across all report cards. The report
              card data (stats, events) will be kept. This cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(false)} disabled={deleting}>
              Cancel
            </Button>
            <Button variant="destructive" onClick={deleteEverything} disabled={deleting}>
              {deleting ? "Deleting..." : "Delete all clips"}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </Card>
  );
}

function Figures({
  stats,
  onDeleteSession,
  onDeleteAll,
}: {
  stats: StorageStats;
  onDeleteSession: (sessionId: string) => void;
  onDeleteAll: () => void;
}) {
  const sessions = sessionsBySize(stats.sessions);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-baseline justify-between">
        <span className="text-sm font-medium">Total Storage</span>
        <span className="font-mono text-sm font-semibold" data-testid="storage-total">
          {formatBytes(stats.total_bytes)}
        </span>
      </div>
      <div className="flex h-3 overflow-hidden rounded-full bg-muted" data-testid="storage-bar">
        {barSegments(stats).map((s) => (
          <div
            key={s.kind}
            data-segment={s.kind}
            className={SEGMENT_COLOUR[s.kind]}
            style={{ width: `${s.widthPct}%` }}
          />
        ))}
      </div>
      <div className="grid grid-cols-3 gap-3">
        <Legend icon={<Film className="size-4 text-primary" />} size={stats.clips_bytes} label={countOf(stats.clips_count, "clip")} />
        <Legend icon={<Database className="size-4 text-warn" />} size={stats.db_bytes} label="Database" />
        <Legend icon={<Image className="size-4 text-calm" />} size={stats.photos_bytes} label="Photos" />
      </div>
      {sessions.length > 0 && (
        <>
          <div className="border-t border-border" />
          <div className="flex flex-col gap-2">
            <span className="text-sm font-medium">Clips by report card</span>
            <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto">
              {sessions.map((s) => (
                <li key={s.session_id} className="flex items-center justify-between gap-2 rounded-md px-2 py-1.5 hover:bg-muted">
                  <span className="text-sm">
                    Report Card #{s.session_id} ({countOf(s.file_count, "file")})
                  </span>
                  <span className="ml-auto font-mono text-xs text-muted-foreground">{formatBytes(s.bytes)}</span>
                  <Button
                    variant="ghost"
                    size="icon"
                    className="size-7"
                    aria-label={`Delete clips of report card #${s.session_id}`}
                    onClick={() => onDeleteSession(s.session_id)}
                  >
                    <Trash2 className="text-destructive" />
                  </Button>
                </li>
              ))}
            </ul>
          </div>
        </>
      )}
      {stats.clips_bytes > 0 && (
        <Button variant="outline" className="self-start border-destructive/50 text-destructive hover:bg-destructive/10" onClick={onDeleteAll}>
          <Trash2 /> Delete all clips ({formatBytes(stats.clips_bytes)})
        </Button>
      )}
    </div>
  );
}

function Legend({ icon, size, label }: { icon: ReactNode; size: number; label: string }) {
  return (
    <div className="flex items-center gap-2 rounded-md border border-border p-2">
      {icon}
      <div className="flex flex-col">
        <span className="font-mono text-sm font-semibold">{formatBytes(size)}</span>
        <span className="text-xs text-muted-foreground">{label}</span>
      </div>
    </div>
  );
}
