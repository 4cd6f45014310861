// The "Import Video" tab of the live screen: choose a recording, set the
// sensitivity, and follow the import job it starts. The job itself lives in
// the page's job registry; while this screen shows it, its toast stays away.

import { FileVideo, Film, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Slider } from "@/components/ui/slider";
import { useJobs } from "@/jobs/JobsProvider";
import { openFileDialog, type DialogFilter } from "@/platform/dialog";
import { displayName, useProfile } from "@/stores/profile";
import { DEFAULT_THRESHOLD } from "@/detection/vocalization";
import { ImportJobCard } from "./ImportJobCard";
import { fileNameOf, nextImportJobId, startImport, type ImportJobDeps } from "./import-job";

export const IMPORT_FILTER: DialogFilter = {
  name: "Audio & Video",
  extensions: ["mov", "mp4", "m4v", "m4a", "mp3", "wav", "aac", "flac", "ogg", "webm", "avi", "mkv", "aiff", "aif", "caf"],
};

export const SENSITIVITY = { min: 0.1, max: 0.8, step: 0.05 } as const;

/** The platform's open dialog for one recording; null when cancelled. */
export function chooseRecording(): Promise<string | null> {
  return openFileDialog({ filters: [IMPORT_FILTER] });
}

export interface ImportScreenProps {
  deps: ImportJobDeps;
  chooseFile?: () => Promise<string | null>;
}

export function ImportScreen({ deps, chooseFile = chooseRecording }: ImportScreenProps) {
  const { profile } = useProfile();
  const name = displayName(profile);
  const navigate = useNavigate();
  const { jobs, registry } = useJobs();
  const [path, setPath] = useState<string | null>(null);
  const [sensitivity, setSensitivity] = useState(DEFAULT_THRESHOLD);
  const [jobId, setJobId] = useState<string | null>(null);

  // The job shown here has no toast; it gets one once the screen stops showing it.
  useEffect(() => {
    if (jobId === null) return;
    return registry.showInPlace([jobId]);
  }, [jobId, registry]);

  const choose = async () => {
    try {
      const chosen = await chooseFile();
      if (chosen) setPath(chosen);
    } catch (error) {
      console.error("Failed to open file dialog:", error);
    }
  };

  const create = () => {
    if (!path) return;
    const id = nextImportJobId();
    setJobId(id);
    startImport(registry, deps, { jobId: id, path, fileName: fileNameOf(path), threshold: sensitivity });
    setPath(null);
  };

  const job = jobId === null ? undefined : jobs.find(([id]) => id === jobId)?.[1];
  if (jobId !== null && job) {
    return <ImportJobCard job={job} name={name} onViewReport={(id) => navigate(`/session/${id}`)} onReset={() => setJobId(null)} />;
  }

  return (
    <Card className="flex flex-col items-center gap-5 px-8 py-12 text-center" data-testid="import-choose">
      <div className="flex size-20 items-center justify-center rounded-2xl bg-linear-to-br from-sage-200 to-sage-400 text-sage-900 shadow-card">
        <FileVideo className="size-9" aria-hidden />
      </div>
      <div className="flex flex-col gap-1.5">
        <h2 className="text-xl font-bold">Import a Recording of {name}</h2>
        <p className="max-w-md text-sm text-muted-foreground">
          Already have a video of {name} home alone? Import it to create a report card with a vocalization reel.
        </p>
      </div>
      <div className="flex w-full max-w-md items-center justify-center gap-3">
        <Button variant="outline" onClick={() => void choose()}>
          <Upload aria-hidden />
          {path ? "Change video" : "Choose video"}
        </Button>
        {path && (
          <span className="min-w-0 truncate text-sm font-medium" title={fileNameOf(path)} data-testid="chosen-file">
            {fileNameOf(path)}
          </span>
        )}
      </div>
      {path && (
        <>
          <div className="flex w-full max-w-md flex-col gap-1 text-left">
            <span className="text-sm font-medium" id="import-sensitivity-label">
              Detection sensitivity: {sensitivity.toFixed(2)}
            </span>
            <Slider
              aria-labelledby="import-sensitivity-label"
              min={SENSITIVITY.min}
              max={SENSITIVITY.max}
              step={SENSITIVITY.step}
              value={[sensitivity]}
              // Steps of 0.05 in binary land beside the hundredth; keep the value the label shows.
              onValueChange={([value]) => setSensitivity(Math.round(value * 100) / 100)}
            />
            <div className="flex justify-between text-xs text-muted-foreground">
              <span>More sensitive</span>
              <span>Less sensitive</span>
            </div>
          </div>
          <Button size="lg" onClick={create}>
            <Film aria-hidden />
            Create {name}&apos;s Report Card
          </Button>
        </>
      )}
    </Card>
  );
}
