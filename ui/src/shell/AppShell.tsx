import type { ComponentType } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { TooltipProvider } from "@/components/ui/tooltip";
import { JobsProvider } from "@/session/JobsProvider";
import { LiveScreen } from "@/session/LiveScreen";
import { SessionProvider } from "@/session/SessionProvider";
import { ErrorBoundary } from "./ErrorBoundary";
import { JobToasts } from "./JobToasts";
import { NavBar } from "./NavBar";
import { ProfileProvider } from "./profile";
import { ProfileScreen } from "./ProfileScreen";
import { StartupGate, type GateHooks } from "./StartupGate";
import { ThemeProvider } from "./theme";

// The screens by path. A screen that is not built yet leaves its route with
// an empty main area; any other path matches nothing and shows the same.
const ROUTES: { path: string; screen: ComponentType | null }[] = [
  { path: "/", screen: LiveScreen },
  { path: "/profile", screen: ProfileScreen },
  { path: "/history", screen: null },
  { path: "/session/:id", screen: null },
  { path: "/dashboard", screen: null },
  { path: "/settings", screen: null },
];

function MainFrame() {
  return (
    <div className="flex h-screen flex-col">
      <NavBar />
      <main className="min-h-0 flex-1 overflow-y-auto p-6">
        <Routes>
          {ROUTES.map(({ path, screen: Screen }) => (
            <Route key={path} path={path} element={Screen ? <Screen /> : null} />
          ))}
        </Routes>
      </main>
      <JobToasts />
    </div>
  );
}

export function AppShell({ hooks }: { hooks?: GateHooks }) {
  return (
    <ErrorBoundary>
      <ThemeProvider>
        <ProfileProvider>
          <JobsProvider>
            <SessionProvider>
              <TooltipProvider>
                <BrowserRouter>
                  <StartupGate hooks={hooks}>
                    <MainFrame />
                  </StartupGate>
                </BrowserRouter>
              </TooltipProvider>
            </SessionProvider>
          </JobsProvider>
        </ProfileProvider>
      </ThemeProvider>
    </ErrorBoundary>
  );
}
