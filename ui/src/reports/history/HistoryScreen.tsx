import { Dog } from "lucide-react";
import { useCallback, useLayoutEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { Card } from "@/components/ui/card";
import { useJobs } from "@/jobs/JobsProvider";
import { displayName, useProfile } from "@/stores/profile";
import { DeleteDialog, type DeleteTarget } from "./DeleteDialog";
import { finishedJobCount, historyRow, progressCard, runningJobs, type HistoryRow } from "./history-rows";
import { ProgressCards } from "./ProgressCards";
import { SessionTable } from "./SessionTable";
import { useHistoryData } from "./use-history";

/** The report cards, newest first, under the jobs still running. */
export function HistoryScreen() {
  const { profile } = useProfile();
  const name = displayName(profile);
  const { jobs, registry } = useJobs();
  const navigate = useNavigate();
  // A finished job (an import, a reel) may have added or changed a session.
  const { sessions, stats, restless, loaded, toggleHidden, remove } = useHistoryData(finishedJobCount(jobs));
  const [deleting, setDeleting] = useState<DeleteTarget | null>(null);

  const rows = useMemo(() => sessions.map((s) => historyRow(s, stats.get(s.id), undefined, restless.get(s.id))), [sessions, stats, restless]);
  const cards = useMemo(() => runningJobs(jobs).map(([id, job]) => progressCard(id, job)), [jobs]);

  // A job shown here as a progress card has no toast on this screen. A layout
  // effect, so the toast goes in the same frame as the card comes, not one
  // paint later (a toast and its card were seen together for that paint).
  const shownIds = cards.map((card) => card.id).join("\n");
  useLayoutEffect(() => {
    if (!shownIds) return;
    return registry.showInPlace(shownIds.split("\n"));
  }, [shownIds, registry]);

  const byId = useMemo(() => new Map(sessions.map((s) => [s.id, s])), [sessions]);
  const onOpen = useCallback((id: number) => navigate(`/session/${id}`), [navigate]);
  const onToggleHidden = useCallback(
    (id: number) => {
      const session = byId.get(id);
      if (session) void toggleHidden(session);
    },
    [byId, toggleHidden],
  );
  const onDelete = useCallback((row: HistoryRow) => setDeleting({ id: row.id, date: row.date }), []);
  const closeDialog = useCallback(() => setDeleting(null), []);

  if (!loaded) {
    return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">Loading sessions...</div>;
  }

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4">
      <div>
        <h1 className="text-xl font-bold">{name}'s Report Cards</h1>
        <p className="text-sm text-muted-foreground">Every time {name} practices being alone, it's a report card</p>
      </div>
      <ProgressCards cards={cards} />
      {rows.length === 0 && cards.length === 0 ? (
        <Card className="flex flex-col items-center gap-2 px-6 py-12 text-center">
          <Dog className="size-10 text-muted-foreground" aria-hidden />
          <p className="text-base font-semibold">No report cards yet</p>
          <p className="text-sm text-muted-foreground">Head to the Monitor tab to record {name}'s first report card</p>
        </Card>
      ) : (
        rows.length > 0 && <SessionTable rows={rows} onOpen={onOpen} onToggleHidden={onToggleHidden} onDelete={onDelete} />
      )}
      <DeleteDialog target={deleting} name={name} onConfirm={remove} onClose={closeDialog} />
    </div>
  );
}
