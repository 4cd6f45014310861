import { MotionConfig } from "motion/react";
import { useState, type ComponentType } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { TooltipProvider } from "@/components/ui/tooltip";
import { JobsProvider } from "@/jobs/JobsProvider";
import type { JobRegistry } from "@/jobs/jobs";
import { SessionProvider } from "@/session/SessionProvider";
import { PracticeProvider } from "@/session/PracticeProvider";
import type { PracticeSession } from "@/session/practice";
import type { SessionController } from "@/session/session-controller";
import { ErrorBoundary } from "./ErrorBoundary";
import { JobToasts } from "./JobToasts";
import { NavBar } from "./NavBar";
import { ProfileProvider } from "@/stores/profile";
import { StartupGate, type GateHooks } from "./StartupGate";
import { ThemeProvider } from "@/stores/theme";
import type { UpdateBannerModel } from "@/services/updates/update-models";
import { UpdateBanner } from "./UpdateBanner";
import { Notices } from "@/components/Notices";
import type { NoticeBoard } from "@/lib/notices";
import type { BridgeCall } from "@/platform/commands";
import type { DesktopEvents } from "@/platform/desktop";
import { QuitDialog } from "./QuitDialog";
import { ReportReadyNotifier } from "./ReportReadyNotifier";

export interface ShellRoute {
  path: string;
  screen: ComponentType | null;
}

/** The toasts' distance from the window's bottom edge, px. */
const TOAST_MARGIN = 16;

/** What the shell asks of the desktop: closing held while a session or job runs, notifications. */
export interface ShellDesktop {
  call: BridgeCall<"set_close_guard" | "plugin:process|exit" | "notify_desktop">;
  events: DesktopEvents;
}

function MainFrame({
  routes,
  updateBanner,
  notices,
  desktop,
}: {
  routes: ShellRoute[];
  updateBanner?: UpdateBannerModel;
  notices?: NoticeBoard;
  desktop?: ShellDesktop;
}) {
  const [toastHeight, setToastHeight] = useState(0);
  return (
    <div className="flex h-screen flex-col">
      <NavBar />
      {/* The main area ends above the toast stack, however far it is scrolled. */}
      <main className="min-h-0 flex-1 overflow-y-auto p-6" style={toastHeight > 0 ? { marginBottom: toastHeight + TOAST_MARGIN } : undefined}>
        <Routes>
          {routes.map(({ path, screen: Screen }) => (
            <Route key={path} path={path} element={Screen ? <Screen /> : null} />
          ))}
        </Routes>
      </main>
      <JobToasts onHeight={setToastHeight} />
      {notices && <Notices board={notices} />}
      {updateBanner && <UpdateBanner model={updateBanner} />}
      {desktop && <QuitDialog call={desktop.call} events={desktop.events} />}
      {desktop && <ReportReadyNotifier call={desktop.call} events={desktop.events} />}
    </div>
  );
}

export interface AppShellProps {
  routes: ShellRoute[];
  jobs: JobRegistry;
  session: SessionController;
  hooks?: GateHooks;
  onCrash?: (error: Error) => void;
  updateBanner?: UpdateBannerModel;
  /** Notices not tied to a screen, at the bottom left. */
  notices?: NoticeBoard;
  desktop?: ShellDesktop;
  /** The planned practice absence; without it the Monitor screen offers no plan. */
  practice?: PracticeSession;
}

export function AppShell({ routes, jobs, session, hooks, onCrash, updateBanner, notices, desktop, practice }: AppShellProps) {
  return (
    <ErrorBoundary onCrash={onCrash}>
      <ThemeProvider>
        {/* Slides and fades of the motion library follow the system's reduced-motion setting. */}
        <MotionConfig reducedMotion="user">
          <ProfileProvider>
            <JobsProvider registry={jobs}>
              <SessionProvider controller={session}>
                <PracticeProvider practice={practice}>
                  <TooltipProvider>
                    <BrowserRouter>
                      <StartupGate hooks={hooks}>
                        <MainFrame routes={routes} updateBanner={updateBanner} notices={notices} desktop={desktop} />
                      </StartupGate>
                    </BrowserRouter>
                  </TooltipProvider>
                </PracticeProvider>
              </SessionProvider>
            </JobsProvider>
          </ProfileProvider>
        </MotionConfig>
      </ThemeProvider>
    </ErrorBoundary>
  );
}
