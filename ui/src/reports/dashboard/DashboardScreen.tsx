import { Dog, Lightbulb } from "lucide-react";
import { useMemo } from "react";
import { Card } from "@/components/ui/card";
import { listFinishedSessionsWithStats, listTrainingRows, restlessMsBySession, type SessionWithStats } from "@/data";
import { trainingHistory } from "@/training/history";
import { planFigures } from "@/training/plan-chart";
import { useLoad, valueOr } from "@/lib/use-load";
import { displayName, useProfile } from "@/stores/profile";
import { InsightList } from "../InsightCard";
import { chartPoint } from "./chart-series";
import { headlineFigures } from "./headline";
import { HeadlineCards } from "./HeadlineCards";
import { ProgressCharts } from "./ProgressCharts";
import { TrainingPlanCard } from "./TrainingPlanCard";
import { ExportButtons } from "../export/ExportButtons";
import { trainingInsights } from "./training-insights";

function readSessions(): Promise<SessionWithStats[]> {
  return listFinishedSessionsWithStats().catch((failure) => {
    console.error("Failed to load dashboard data:", failure);
    return [];
  });
}

function readTraining() {
  return listTrainingRows().then(
    (rows) => planFigures(trainingHistory(rows)),
    (failure: unknown) => {
      console.error("Failed to load the training plan:", failure);
      return null;
    },
  );
}

// The restless trend is one chart among others: without it the screen still stands.
function readRestless(): Promise<Map<number, number>> {
  return restlessMsBySession().catch((failure) => {
    console.error("Failed to load restless times:", failure);
    return new Map<number, number>();
  });
}

/** Progress across the finished, visible sessions, read once when the screen opens. */
export function DashboardScreen() {
  const { profile, photoUrl } = useProfile();
  const name = displayName(profile);
  // A failed read shows no report cards.
  const sessions = valueOr(useLoad(readSessions, []), null);
  const plan = valueOr(useLoad(readTraining, []), null);
  const restless = valueOr(useLoad(readRestless, []), null);

  const figures = useMemo(() => (sessions?.length ? headlineFigures(sessions, name) : []), [sessions, name]);
  const insights = useMemo(() => (sessions?.length ? trainingInsights(sessions, name) : []), [sessions, name]);
  const points = useMemo(
    () => (sessions ?? []).map((row) => chartPoint(row, undefined, restless?.get(row.session_id))),
    [sessions, restless],
  );

  if (sessions === null) {
    return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">Loading...</div>;
  }

  if (sessions.length === 0) {
    return (
      <div className="mx-auto flex max-w-5xl flex-col gap-4">
        <div>
          <h1 className="text-xl font-bold">{name}'s Progress</h1>
          <p className="text-sm text-muted-foreground">See how {name} is doing over time</p>
        </div>
        <Card className="flex flex-col items-center gap-2 px-6 py-12 text-center">
          <Dog className="size-10 text-muted-foreground" aria-hidden />
          <p className="text-base font-semibold">No report cards yet</p>
          <p className="text-sm text-muted-foreground">Record {name}'s first report card to start tracking progress</p>
        </Card>
      </div>
    );
  }

  const count = sessions.length;
  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-4">
      <div>
        <h1 className="text-xl font-bold">{name}'s Progress</h1>
        <p className="text-sm text-muted-foreground">
          Tracking {name}'s journey across {count} report card{count === 1 ? "" : "s"}
        </p>
      </div>
      <HeadlineCards figures={figures} />
      {plan && <TrainingPlanCard figures={plan} actions={<ExportButtons dog={name} points={plan.points} photoUrl={photoUrl} />} />}
      <Card className="p-5">
        <h2 className="flex items-center gap-2 text-sm font-semibold">
          <Lightbulb className="size-4 text-primary" aria-hidden />
          Training Insights for {name}
        </h2>
        <InsightList insights={insights} className="mt-1" />
      </Card>
      <ProgressCharts points={points} name={name} />
    </div>
  );
}
