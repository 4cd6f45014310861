// The composition root: the one place that knows every page-wide object and
// fills every seam. Lower folders take their collaborators as arguments or
// props; only this module decides which real ones the page gets.

import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { useParams } from "react-router";
import { LiveListener } from "@/detection/listener";
import { yamnet } from "@/detection/yamnet";
import { JobRegistry } from "@/jobs/jobs";
import { startReelFromSession, type ReelJobDeps } from "@/clips/reel-job";
import {
  computeSessionStats,
  createSession,
  endSession,
  getSessionEvents,
  insertSoundEvent,
  insertVocalizationEvent,
  loadHouseholdExamples,
  saveSessionMotion,
  updateEventClipPath,
} from "@/data";
import { analyzeRecordingFile } from "@/detection/file-analysis";
import { importAnalyzer } from "@/detection/import-analyzer";
import { decodeAudioBytes } from "@/detection/audio-decoder";
import { readFile } from "@/platform/fs";
import { fetchLocalFile } from "@/platform/local-file";
import type { ImportJobDeps } from "@/session/import/import-job";
import { call } from "@/platform/commands";
import { transportKind } from "@/platform/invoke";
import { readSetting, SETTING_DEFAULTS, SETTING_RANGES } from "@/stores/settings";
import { CameraRecorder } from "@/session/session-recorder";
import { LiveScreen } from "@/session/LiveScreen";
import { useSessionController } from "@/session/SessionProvider";
import { SessionController, type SessionSeams } from "@/session/session-controller";
import { RemoteSession } from "@/session/remote-session";
import { SessionMotion } from "@/session/session-motion";
import { storeImportedMotion } from "@/session/import/import-motion";
import { readDoorZone } from "@/motion/door-zone";
import { SessionSounds } from "@/session/session-sounds";
import { MONITOR_PORT, MonitorPublisher } from "@/monitor/publisher";
import { servedMonitorPort } from "@/monitor/serve-port";
import type { GateHooks } from "@/shell/StartupGate";
import { createPageTelemetry } from "@/services/telemetry/page-telemetry";
import { UpdateBannerModel } from "@/services/updates/update-models";
import { nativeUpdater } from "@/services/updates/updater";
import {
  endEpisode,
  finishInterruptedSession,
  getPetProfile,
  getSessionEpisodes,
  getSessionWithStats,
  insertEpisode,
  lastSessionContext,
  listInterruptedSessions,
  listOpenEpisodes,
  listTrainingRows,
  recordEpisodeAlert,
  setSessionContext,
  setSessionPlan,
} from "@/data";
import { SessionAlerting } from "@/session/alerting";
import { PracticeSession } from "@/session/practice";
import { trainingHistory } from "@/training/history";
import { suggestNext } from "@/training/suggestion";
import { DEFAULT_EPISODE_RULE } from "@/episodes/episodes";
import { errorText } from "@/lib/error-text";
import { cameraPictures } from "@/session/alert-snapshot";
import { lastReportFigures } from "@/reports/last-report";
import { displayName } from "@/stores/profile";
import { NoticeBoard } from "@/lib/notices";
import { recoverInterruptedSessions } from "@/session/recovery";
import { DesktopEvents } from "@/platform/desktop";
import type { ShellDesktop } from "@/shell/AppShell";

/**
 * A screen whose code loads when it is first shown: the page's first chunk
 * holds only what the first screen needs (onboarding or the live screen),
 * so start-up parses no chart, report or settings code.
 */
function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Screen = lazy(async () => ({ default: await load() }));
  return function LazyScreen(props: P) {
    return (
      <Suspense fallback={null}>
        <Screen {...props} />
      </Suspense>
    );
  };
}

const ProfileScreen = lazyScreen(() => import("@/shell/ProfileScreen").then((m) => m.ProfileScreen));
const HistoryScreen = lazyScreen(() => import("@/reports/history/HistoryScreen").then((m) => m.HistoryScreen));
const ReportScreen = lazyScreen(() => import("@/reports/report/ReportScreen").then((m) => m.ReportScreen));
const DashboardScreen = lazyScreen(() => import("@/reports/dashboard/DashboardScreen").then((m) => m.DashboardScreen));
const SettingsScreen = lazyScreen(() => import("@/shell/settings/SettingsScreen").then((m) => m.SettingsScreen));
const UpdatePanel = lazyScreen(() => import("@/shell/UpdatePanel").then((m) => m.UpdatePanel));
const ImportScreen = lazyScreen(() => import("@/session/import/ImportScreen").then((m) => m.ImportScreen));

export interface RouteEntry {
  path: string;
  /** null while a screen is not built: its route shows an empty main area. */
  screen: ComponentType | null;
}

/** The screens by path; any other path matches nothing. */
export const ROUTES: RouteEntry[] = [
  { path: "/", screen: HomeScreen },
  { path: "/profile", screen: ProfileScreen },
  { path: "/history", screen: HistoryScreen },
  { path: "/session/:id", screen: ReportRoute },
  { path: "/dashboard", screen: DashboardScreen },
  { path: "/settings", screen: SettingsRoute },
];

export interface Composition {
  jobs: JobRegistry;
  session: SessionController;
  gateHooks: GateHooks;
  /** The error boundary's crash report. */
  onCrash?: (error: Error) => void;
  routes: RouteEntry[];
  /** The main frame's update card, checking once shortly after start. */
  updateBanner: UpdateBannerModel;
  /** Notices not tied to a screen (a recovered session). */
  notices: NoticeBoard;
  desktop: ShellDesktop;
  practice: PracticeSession;
}

/** The clip padding as stored, kept inside the range the settings screen accepts. */
function clipPaddingSec(): number {
  const value = readSetting("clipPaddingSec");
  const { min, max } = SETTING_RANGES.clipPaddingSec;
  return typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : SETTING_DEFAULTS.clipPaddingSec;
}

const reelJobDeps: ReelJobDeps = {
  getSessionEvents,
  updateEventClipPath,
  call,
  readPaddingSec: clipPaddingSec,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export const importJobDeps: ImportJobDeps = {
  call,
  updateEventClipPath,
  createSession,
  insertVocalizationEvent,
  loadHouseholdExamples,
  endSession,
  computeSessionStats,
  readPaddingSec: clipPaddingSec,
  readEpisodeRule: () =>
    call("get_alert_settings").then(
      ({ rule }) => ({ vocalizations: rule.vocalizations, windowSeconds: rule.windowSeconds }),
      (error: unknown) => {
        console.error(`Failed to read the alert settings (the rule's defaults apply): ${errorText(error, "no reason given")}`);
        return DEFAULT_EPISODE_RULE;
      },
    ),
  insertEpisode,
  insertSoundEvent,
  storeMotion: (sessionId, path) =>
    storeImportedMotion(
      // On the bridge: the media server hands out only pictures and sound, and these raw bytes are neither.
      { call, readFile, doorZone: readDoorZone, save: saveSessionMotion },
      sessionId,
      path,
    ),
  analyzeRecordingFile: (path, fileName, threshold, onProgress) =>
    analyzeRecordingFile(path, fileName, threshold, onProgress, {
      classifier: yamnet,
      call,
      // The bridge is the fallback when the media server cannot be reached.
      readFile: (wavPath) => fetchLocalFile(wavPath).catch(() => readFile(wavPath)),
      decodeAudio: decodeAudioBytes,
      analyzer: importAnalyzer,
    }),
};

function ImportTab() {
  return <ImportScreen deps={importJobDeps} />;
}

function SettingsRoute() {
  return <SettingsScreen updatePanel={<UpdatePanel updater={nativeUpdater} />} />;
}

/** A report however it was reached (History, a toast, the idle card): the idle card of that session goes. */
function ReportRoute() {
  const controller = useSessionController();
  const { id } = useParams();
  useEffect(() => {
    const sessionId = Number(id);
    if (Number.isInteger(sessionId)) controller.reportOpened(sessionId);
  }, [controller, id]);
  return <ReportScreen />;
}

function HomeScreen() {
  return <LiveScreen importScreen={ImportTab} />;
}

/** Builds the page's objects once, at start-up. */
export function compose(): Composition {
  const jobs = new JobRegistry();
  const monitor = new MonitorPublisher({ port: transportKind() === "http" ? servedMonitorPort() : MONITOR_PORT });
  const listener = new LiveListener({}, { classifier: yamnet, forwardChunk: monitor.forwardAudioChunk });
  const seams: SessionSeams = {
    monitor,
    recorder: new CameraRecorder(),
    startReel: (jobId, sessionId, recordingPath, timing) =>
      startReelFromSession(jobs, reelJobDeps, { jobId, sessionId, recordingPath, timing }),
  };
  const session = new SessionController({ listener, seams });
  // The phone's requests and the published pictures follow the session for the page's life, like the session itself.
  new RemoteSession(session, monitor).attach();
  // Alerts and the session's events (MQTT, the phone's banner) follow it the same way, once motion and sounds do.
  const alerting = new SessionAlerting(session, {
    call,
    rows: { insertEpisode, endEpisode, recordEpisodeAlert },
    banner: monitor,
    dogName: async () => displayName(await getPetProfile()),
    cameraPictures: (stream) => cameraPictures(stream),
    lastReport: async (sessionId) => lastReportFigures(await getSessionWithStats(sessionId)),
    now: () => Date.now(),
    windowFocused: () => document.hasFocus(),
  });
  // The camera's motion follows it too, measured from the same shared pictures; a restless period's start goes to the
  // episode rule, which counts it only when the owner asked.
  new SessionMotion(session, { restless: (sessionId, startMs) => alerting.countActivity(sessionId, "restless", startMs) }).attach();
  // And the door and destruction sounds the listener hears beside the vocalizations.
  new SessionSounds(listener, session, {
    insert: insertSoundEvent,
    publishEvent: monitor.publishEvent,
    now: Date.now,
    counted: alerting.countActivity,
  }).attach();
  alerting.attach();
  // The planned practice absence follows it too, so a session the phone starts carries the plan.
  const practice = new PracticeSession(session, {
    call,
    rows: { setSessionPlan, setSessionContext },
    phone: monitor,
    suggestion: async () => suggestNext(trainingHistory(await listTrainingRows())),
    lastContext: lastSessionContext,
    episodesSoFar: async (sessionId) => (await getSessionEpisodes(sessionId)).length,
    dogName: async () => displayName(await getPetProfile()),
    now: () => Date.now(),
  });
  practice.attach();
  const gateHooks: GateHooks = {};
  // The phone page is reachable as soon as the dog has a name; the first name stays the server's.
  gateHooks.onPetName = (name) => void monitor.startMonitorServer(name).catch(() => {});
  // Launch event and error reporting once per page load, only for a dog named at start; each report asks for consent.
  const telemetry = createPageTelemetry();
  gateHooks.onFirstNamedLoad = () => {
    void telemetry.sendLaunchEvent();
    telemetry.installErrorReporting();
  };
  const onCrash = (error: Error) => {
    // A crash must not leave the running session without an end, nor the camera and microphone on.
    void session.close();
    void telemetry.sendCrashReport(error.message, error.stack);
  };
  // Nothing awaited completes once the page goes: send the session's end and stop all capture at once.
  window.addEventListener("pagehide", () => session.dispose());
  const updateBanner = new UpdateBannerModel(nativeUpdater);
  const notices = new NoticeBoard();
  // Sessions a dead process left unfinished are recovered once the database
  // is known to open (the gate read the profile), behind the first screen.
  const onNamedLoad = gateHooks.onFirstNamedLoad;
  gateHooks.onFirstNamedLoad = () => {
    onNamedLoad?.();
    void recoverInterruptedSessions({
      listInterruptedSessions: async () => listInterruptedSessions(await call("list_recorded_sessions")),
      probeRecording: (sessionId) => call("probe_recording", { sessionId }),
      finishSession: finishInterruptedSession,
      computeSessionStats,
      startReel: (jobId, sessionId, recordingPath, timing) =>
        startReelFromSession(jobs, reelJobDeps, { jobId, sessionId, recordingPath, timing }),
      isLive: session.ownsSession,
      notify: notices.show,
      episodes: { listOpenEpisodes, getSessionEvents, endEpisode },
    }).catch((error: unknown) => console.error("Failed to recover interrupted sessions:", error));
  };
  const desktop: ShellDesktop = { call, events: new DesktopEvents(call) };
  return { jobs, session, gateHooks, onCrash, routes: ROUTES, updateBanner, notices, desktop, practice };
}
