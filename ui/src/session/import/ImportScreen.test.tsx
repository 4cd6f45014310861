// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { JobsProvider } from "@/jobs/JobsProvider";
import { JobRegistry, type JobRecord, type JobStep } from "@/jobs/jobs";
import type { ImportJobDeps } from "./import-job";
import { ImportJobCard } from "./ImportJobCard";
import { ImportScreen } from "./ImportScreen";

vi.mock("@/stores/profile", () => ({
  useProfile: () => ({ profile: { name: "Biscuit" } }),
  displayName: (p: { name?: string } | null) => p?.name || "your pup",
}));

beforeAll(() => {
  // Radix's slider measures itself.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

afterEach(cleanup);

const step = (id: string, status: JobStep["status"], extra: Partial<JobStep> = {}): JobStep => ({
  id,
  label: `${id} label`,
  status,
  ...extra,
});

function record(overrides: Partial<JobRecord>): JobRecord {
  return { fileName: "dog.mov", detectionCount: 0, done: false, steps: [], ...overrides };
}

describe("import job card", () => {
  it.each([
    {
      name: "running, analysing with progress",
      job: record({
        detectionCount: 1,
        steps: [step("decode", "done", { detail: "Loading extracted audio..." }), step("analyze", "running", { detail: "Analyzing... 5/11 (1 detections)", progress: { current: 5, total: 11 } }), step("save", "pending")],
      }),
      title: "Creating Report Card",
      texts: ["1 vocalization", "5/11 (45%)", "Analyzing... 5/11 (1 detections)", "You can navigate away — this will continue in the background"],
      absent: ["Loading extracted audio...", "View Biscuit's Report Card", "Try again"],
      bar: "45%",
    },
    {
      name: "running, a step with progress of 0 total",
      job: record({ steps: [step("clips", "running", { detail: "Clip 0/0", progress: { current: 0, total: 0 } })] }),
      title: "Creating Report Card",
      texts: ["0/0 (0%)"],
      absent: ["vocalization"],
      bar: "0%",
    },
    {
      name: "done with a session; the reel failed",
      job: record({
        done: true,
        sessionId: 7,
        detectionCount: 3,
        steps: [step("clips", "done", { detail: "3 clips extracted" }), step("reel", "error", { detail: "Failed to generate reel." })],
      }),
      title: "Import Complete",
      texts: ["3 vocalizations", "View Biscuit's Report Card", "Import another", "Failed to generate reel."],
      absent: ["3 clips extracted", "Try again", "You can navigate away"],
      bar: null,
    },
    {
      name: "failed",
      job: record({
        done: true,
        error: "Failed to extract audio from dog.mov: boom",
        steps: [step("model", "done"), step("extract", "error", { detail: "Failed to extract audio from dog.mov: boom" })],
      }),
      title: "Import Complete",
      texts: ["Try again", "Failed to extract audio from dog.mov: boom"],
      absent: ["View Biscuit's Report Card", "Import another"],
      bar: null,
    },
  ])("$name", ({ job, title, texts, absent, bar }) => {
    const { container } = render(<ImportJobCard job={job} name="Biscuit" onViewReport={() => {}} onReset={() => {}} />);
    expect(screen.getByRole("heading").textContent).toBe(title);
    const text = container.textContent ?? "";
    for (const t of texts) expect(text).toContain(t);
    for (const t of absent) expect(text).not.toContain(t);
    const fill = container.querySelector<HTMLElement>('[role="progressbar"] > div');
    expect(fill?.style.width ?? null).toBe(bar);
  });
});

/** The screen in a router and a registry, with a dialog that answers `chosen`. */
function renderScreen(chosen: string | null, analysis: ImportJobDeps["analyzeRecordingFile"] = () => new Promise<never>(() => {})) {
  const registry = new JobRegistry();
  const deps = {
    analyzeRecordingFile: vi.fn(analysis),
  } as unknown as ImportJobDeps;
  const chooseFile = vi.fn(async () => chosen);
  const view = render(
    <JobsProvider registry={registry}>
      <MemoryRouter initialEntries={["/"]}>
        <Routes>
          <Route path="/" element={<ImportScreen deps={deps} chooseFile={chooseFile} />} />
          <Route path="/session/:id" element={<p>report</p>} />
        </Routes>
      </MemoryRouter>
    </JobsProvider>,
  );
  return { registry, deps, chooseFile, view };
}

describe("import screen", () => {
  it("choose, set the sensitivity, create: the job is shown in place and kept from the toasts until left", async () => {
    const { registry, deps, view } = renderScreen("/home/me/Videos/biscuit alone.mp4");
    expect(screen.getByRole("heading").textContent).toBe("Import a Recording of Biscuit");
    expect(screen.queryByText(/Create Biscuit/)).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose video" })));
    expect(screen.getByTestId("chosen-file").textContent).toBe("biscuit alone.mp4");
    expect(screen.getByRole("button", { name: "Change video" })).toBeTruthy();
    expect(screen.getByText("Detection sensitivity: 0.30")).toBeTruthy();

    const thumb = screen.getByRole("slider");
    expect([thumb.getAttribute("aria-valuemin"), thumb.getAttribute("aria-valuemax")]).toEqual(["0.1", "0.8"]);
    // Three steps up from 0.30, each of 0.05, reads 0.45 (not 0.44999…).
    for (let i = 0; i < 3; i++) fireEvent.keyDown(thumb, { key: "ArrowRight" });
    expect(screen.getByText("Detection sensitivity: 0.45")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Create Biscuit's Report Card/ })));
    const [id] = [...registry.getJobs()].map(([jobId]) => jobId);
    expect(id).toMatch(/^import-\d+$/);
    expect(deps.analyzeRecordingFile).toHaveBeenCalledWith("/home/me/Videos/biscuit alone.mp4", "biscuit alone.mp4", 0.45, expect.any(Function));
    expect(screen.getByRole("heading").textContent).toBe("Creating Report Card");
    expect([...registry.getActiveJobIds()]).toEqual([id]);

    view.unmount();
    expect([...registry.getActiveJobIds()]).toEqual([]);
  });

  it("a cancelled dialog leaves the card as it was", async () => {
    renderScreen(null);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose video" })));
    expect(screen.queryByTestId("chosen-file")).toBeNull();
    expect(screen.getByRole("button", { name: "Choose video" })).toBeTruthy();
  });

  it("a failed job offers Try again, which forgets it and shows the choose card without a file", async () => {
    const { registry } = renderScreen("/x/dog.wav", async (_path, _name, _threshold, onProgress) => {
      onProgress({ phase: "loading-model", current: 0, total: 1, events: [], statusMessage: "Loading YAMNet model..." });
      throw new Error("Could not load YAMNet model: offline");
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose video" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Create Biscuit's Report Card/ })));
    await screen.findByRole("button", { name: "Try again" });
    expect(screen.getByText("Could not load YAMNet model: offline")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByRole("heading").textContent).toBe("Import a Recording of Biscuit");
    expect(screen.getByRole("button", { name: "Choose video" })).toBeTruthy();
    expect([...registry.getActiveJobIds()]).toEqual([]);
  });
});
