// The home screen (`/`): starts and finishes live sessions and shows the
// running one. The session itself lives in the page-wide controller, so this
// screen can be left and opened again while a session runs.

import { FileHeadphone, Mic, PawPrint } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import {
  enumerateCaptureDevices,
  readStoredDevice,
  storeDevice,
  type CaptureDevices,
  type DeviceKind,
} from "@/capture/devices";
import { useLoad, valueOr } from "@/lib/use-load";
import { displayName, useProfile } from "@/stores/profile";
import { useNavigate } from "react-router";
import { FinishedSessionCard } from "./FinishedSessionCard";
import { IdleView } from "./IdleView";
import { PracticeCountdown } from "./PracticeCountdown";
import { PracticePlan } from "./PracticePlan";
import { usePractice } from "./PracticeProvider";
import { KeepAwakeLine } from "./KeepAwakeLine";
import { RemoteMonitorLine } from "./RemoteMonitorLine";
import { call } from "@/platform/commands";
import type { MonitorAddress } from "@/platform/desktop";
import { chosenAddress, readStoredInterface, storeInterface } from "./monitor-address";
import { isActive } from "./session-controller";
import { useLiveSession } from "./SessionProvider";

type Tab = "live" | "file";

// The running session's view (its meter, slider and lists) is not part of the
// first screen: its code loads a second after the screen opens, out of the
// first frames' way and before an owner's first Start. A session started
// sooner (by a phone) shows it as soon as it has loaded.
const loadRunningView = () => import("./RunningView");
const RUNNING_VIEW_PRELOAD_MS = 1000;
const RunningView = lazy(() => loadRunningView().then((m) => ({ default: m.RunningView })));

const MONITOR_URL_RETRY_MS = 2000;

/** Waits `ms`, or less when `signal` aborts first. */
function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener(
      "abort",
      () => {
        clearTimeout(timer);
        resolve();
      },
      { once: true },
    );
  });
}

export interface LiveScreenProps {
  /** The screen of the "Import Video" tab; the tab stays disabled without one. */
  importScreen?: ComponentType | null;
}

export function LiveScreen({ importScreen: ImportScreen = null }: LiveScreenProps = {}) {
  const { profile } = useProfile();
  const name = displayName(profile);
  const { session, listener, controller } = useLiveSession();
  const practice = usePractice();
  const navigate = useNavigate();
  const active = isActive(session);
  const finished = session.finished;
  const [tab, setTab] = useState<Tab>("live");
  const [devices, setDevices] = useState<CaptureDevices | null>(null);
  const [chosen, setChosen] = useState<Record<DeviceKind, string>>(() => ({
    audio: readStoredDevice("audio"),
    video: readStoredDevice("video"),
  }));

  useEffect(() => {
    const timer = setTimeout(() => void loadRunningView(), RUNNING_VIEW_PRELOAD_MS);
    return () => clearTimeout(timer);
  }, []);

  // Devices are listed when the screen opens, when a device comes or goes,
  // and when the owner asks again: Start waits for a microphone.
  const listDevices = useCallback(() => {
    enumerateCaptureDevices().then(setDevices, (e: unknown) => console.error("Failed to list devices:", e));
  }, []);
  const enumerated = useRef(false);
  useEffect(() => {
    if (!enumerated.current) {
      enumerated.current = true;
      listDevices();
    }
    const media = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
    media?.addEventListener?.("devicechange", listDevices);
    return () => media?.removeEventListener?.("devicechange", listDevices);
  }, [listDevices]);

  // Asked when the screen opens. The start-up gate starts the server as this
  // screen first opens, so until it runs the question is asked again every 2 s.
  const monitorUrl = valueOr(
    useLoad(
      async (signal) => {
        while (!signal.aborted) {
          const url = await controller.monitorUrl().catch(() => null);
          if (typeof url === "string" && url) return url;
          await pause(MONITOR_URL_RETRY_MS, signal);
        }
        return null;
      },
      [controller],
    ),
    null,
  );

  // The machine's addresses, once the server runs; the link names the one the owner chose.
  const [offered, setOffered] = useState<MonitorAddress[]>([]);
  const [chosenInterface, setChosenInterface] = useState(readStoredInterface);
  const [chosenUrl, setChosenUrl] = useState<string | null>(null);
  const nameInterface = useCallback((name: string) => {
    call("set_monitor_interface", { interface: name }).then(
      (url) => url && setChosenUrl(url),
      (error: unknown) => console.error(`Failed to name ${name} in the monitor link:`, error),
    );
  }, []);
  useEffect(() => {
    if (!monitorUrl) return;
    let current = true;
    call("list_monitor_addresses").then(
      (list) => {
        if (!current) return;
        setOffered(list);
        const pick = chosenAddress(list, readStoredInterface());
        if (pick) nameInterface(pick.interface);
      },
      (error: unknown) => console.error("Failed to list the network addresses:", error),
    );
    return () => {
      current = false;
    };
  }, [monitorUrl, nameInterface]);
  const chooseInterface = (name: string) => {
    storeInterface(name);
    setChosenInterface(name);
    nameInterface(name);
  };
  const shownUrl = chosenUrl ?? monitorUrl;

  const chooseDevice = (kind: DeviceKind, deviceId: string) => {
    storeDevice(kind, deviceId);
    setChosen((old) => ({ ...old, [kind]: deviceId }));
  };

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-6">
      <header className="flex flex-col gap-1">
        <h1 className="flex items-center gap-2 text-2xl font-bold tracking-tight">
          <PawPrint className="size-6 text-primary" aria-hidden />
          {name}&apos;s Monitor
        </h1>
        <p className="text-sm text-muted-foreground">Record live or import a video of {name}</p>
        {shownUrl && (
          <RemoteMonitorLine
            url={shownUrl}
            offered={offered}
            chosenInterface={chosenInterface}
            onChooseInterface={chooseInterface}
          />
        )}
        {session.phase === "running" && <KeepAwakeLine key={session.sessionId} call={call} />}
      </header>

      <Tabs value={active ? "live" : tab} onValueChange={(value) => setTab(value as Tab)}>
        <TabsList>
          <TabsTrigger value="live" disabled={active}>
            <Mic aria-hidden />
            Record Live
          </TabsTrigger>
          <TabsTrigger value="file" disabled={active || !ImportScreen}>
            <FileHeadphone aria-hidden />
            Import Video
          </TabsTrigger>
        </TabsList>
        <TabsContent value="live">
          {active ? (
            <div className="flex flex-col gap-4">
              <PracticeCountdown />
              <Suspense fallback={null}>
                <RunningView session={session} listener={listener} onFinish={() => void controller.finish()} onCountDoubted={controller.countDoubted} />
              </Suspense>
            </div>
          ) : (
            <IdleView
              name={name}
              devices={devices}
              chosen={chosen}
              onChooseDevice={chooseDevice}
              starting={session.phase !== "idle"}
              modelLoading={listener.modelLoading}
              error={listener.error}
              problem={listener.problem}
              onStart={() => void controller.start()}
              onCheckDevices={listDevices}
              plan={<PracticePlan />}
              planRefused={practice?.state.planProblem != null}
              lastSession={
                finished && (
                  <FinishedSessionCard
                    reelJobId={finished.reelJobId}
                    onView={() => {
                      controller.dismissFinished();
                      navigate(`/session/${finished.sessionId}`);
                    }}
                    onDismiss={controller.dismissFinished}
                  />
                )
              }
            />
          )}
        </TabsContent>
        <TabsContent value="file">{ImportScreen && <ImportScreen />}</TabsContent>
      </Tabs>
    </div>
  );
}
