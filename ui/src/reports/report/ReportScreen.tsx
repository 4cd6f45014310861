import { Film, MicOff } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useLoad, valueOr } from "@/lib/use-load";
import { useNavigate, useParams } from "react-router";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { formatReportDuration } from "@/lib/format";
import { getReelPath } from "@/platform/media";
import { displayName, useProfile } from "@/stores/profile";
import { correctEvent, countedEvents, type Correction, type VocalizationEvent } from "@/data";
import { calculateGrade } from "../grading";
import { InsightCard } from "../InsightCard";
import { isMonitored, notMonitoredReport, shortGapNote } from "../monitoring";
import { ageText, localCalendarDate } from "./age";
import { buildCardRecord } from "./card-record";
import { parseUtcTimestamp } from "@/lib/timestamps";
import { reportDateTime } from "./dates";
import { EMPTY_REPORT, loadReport } from "./load";
import { MilestonePills } from "./MilestonePills";
import { NotesCard } from "./NotesCard";
import { ReelCard } from "./ReelCard";
import { ReportHeader, ReportTitle, type Section } from "./ReportHeader";
import { ShareDialog } from "./ShareDialog";
import { StatsCard } from "./StatsCard";
import { TimelineCard } from "./TimelineCard";
import { OutcomeBadge, sessionOutcome, TrainingCard } from "./TrainingCard";
import { useFailureToast } from "./toast";


/** The Report Card of one session, at /session/:id. */
export function ReportScreen() {
  const { id } = useParams();
  const sessionId = Number.parseInt(id ?? "", 10);
  const { profile } = useProfile();
  const name = displayName(profile);
  const navigate = useNavigate();
  const [shareOpen, setShareOpen] = useState(false);
  const toast = useFailureToast();
  const known = Number.isSafeInteger(sessionId);

  // The display name only colours the insight's text; the report loads once per id.
  const report = useLoad(() => (known ? loadReport(sessionId, name) : Promise.resolve(EMPTY_REPORT)), [sessionId]);
  const data = valueOr(report, null);
  const reel = useLoad(
    known
      ? () =>
          getReelPath(sessionId).catch((e) => {
            console.error("Failed to load reel:", e);
            return null;
          })
      : null,
    [sessionId],
  );
  const reelLooking = reel.status !== "ready";

  useEffect(() => setShareOpen(false), [sessionId]);

  const started = useMemo(() => (data?.session ? parseUtcTimestamp(data.session.started_at) : null), [data?.session]);
  const counted = useMemo(() => countedEvents(data?.events ?? []), [data?.events]);
  const [correcting, setCorrecting] = useState(false);

  if (!data) return <p className="py-20 text-center text-sm text-muted-foreground">Loading...</p>;
  const { session, stats, events } = data;
  if (!session || !started) {
    return (
      <div className="flex flex-col items-center gap-3 py-20" data-testid="not-found">
        <p className="text-lg font-semibold">Report card not found</p>
        <Button variant="ghost" onClick={() => navigate("/history")}>
          Back to sessions
        </Button>
      </div>
    );
  }

  const monitored = isMonitored(session);
  // Not heard, not graded: the report says why in place of the grade.
  const grade =
    stats && monitored ? calculateGrade(stats.vocalizations_per_minute, stats.quiet_ratio, stats.time_to_first_seconds) : null;
  const gapNote = shortGapNote(session);
  const { date, time } = reportDateTime(started);
  const age = ageText(profile?.birthdate, localCalendarDate(started));
  const reelPath = valueOr(reel, null);
  const sections: Section[] = [
    { id: "stats", label: "Stats" },
    ...(data.insight ? [{ id: "insights", label: "Insights" }] : []),
    ...(reelPath ? [{ id: "reel", label: "Reel" }] : []),
    { id: "timeline", label: "Timeline" },
    { id: "notes", label: "Notes" },
  ];
  const duration = session.duration_seconds ?? 0;
  const outcome = sessionOutcome(session, data.episodes);
  const saved = (next: typeof session) => report.set({ ...data, session: next });

  // The figures, grade, insight and milestones all follow from the stored
  // row, so the report reads itself again once the correction is stored.
  const correct = (event: VocalizationEvent, correction: Correction) => {
    if (correcting) return;
    setCorrecting(true);
    correctEvent(session.id, event.id, correction)
      .then(() => report.reload())
      .catch((e: unknown) => toast.show("Could not correct the event", e))
      .finally(() => setCorrecting(false));
  };

  return (
    <div className="mx-auto flex max-w-[64rem] flex-col gap-4" data-testid="report" data-session-id={session.id}>
      <ReportHeader
        titleSlot={
          <ReportTitle
            key={session.id}
            sessionId={session.id}
            title={session.title || `${name}'s Report Card`}
            onRenamed={(title) => report.set({ ...data, session: { ...session, title } })}
            onFailure={toast.show}
          />
        }
        subtitle={`${date} at ${time} · ${formatReportDuration(session.duration_seconds)}`}
        age={age}
        name={name}
        canShare={!!stats && monitored}
        onShare={() => setShareOpen(true)}
        sections={sections}
      />
      <MilestonePills milestones={data.milestones} />
      {!monitored && (
        <Card id="stats" className="flex scroll-mt-4 items-start gap-3 p-5 opacity-90" data-testid="not-monitored">
          <MicOff className="mt-0.5 size-5 shrink-0 text-muted-foreground" aria-hidden />
          <div className="flex min-w-0 flex-col gap-1">
            <span className="text-base font-semibold">Not monitored</span>
            <p className="text-sm break-words text-muted-foreground">{notMonitoredReport(session)}</p>
          </div>
        </Card>
      )}
      {gapNote && (
        <p className="text-xs text-muted-foreground" data-testid="gap-note">
          {gapNote}
        </p>
      )}
      {stats && grade && (
        <StatsCard
          stats={stats}
          grade={grade.letter}
          baseline={data.baseline}
          offsetsMs={counted.map((e) => e.session_offset_ms)}
          durationSeconds={duration}
          episodes={data.episodes}
          outcome={<OutcomeBadge outcome={outcome} />}
          activity={data.activity}
        />
      )}
      <TrainingCard key={session.id} session={session} outcome={outcome} onSaved={saved} onFailure={toast.show} />
      {data.insight && (
        <Card id="insights" className="scroll-mt-4 px-5 py-1" data-testid="insight">
          <InsightCard insight={data.insight} />
        </Card>
      )}
      {reelLooking && (
        <p className="flex items-center gap-2 text-xs text-muted-foreground">
          <Film className="size-4 animate-pulse" /> Generating reel...
        </p>
      )}
      {reelPath && <ReelCard path={reelPath} name={name} onFailure={toast.show} />}
      <TimelineCard events={events} durationSeconds={session.duration_seconds} activity={data.activity} onCorrect={correct} />
      <NotesCard key={session.id} sessionId={session.id} initialNotes={session.notes ?? ""} name={name} onFailure={toast.show} />
      {stats && grade && (
        <ShareDialog
          open={shareOpen}
          onClose={() => setShareOpen(false)}
          sessionId={session.id}
          name={name}
          buildRecord={() => buildCardRecord(name, grade.letter, session, stats, counted)}
          onFailure={toast.show}
        />
      )}
      {toast.view}
    </div>
  );
}
