import * as TabsPrimitive from "@radix-ui/react-tabs";
import { BellRing, ChartColumn, HardDrive, Info, MessageSquare, SlidersHorizontal, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { FeedbackForm } from "@/services/feedback/FeedbackForm";
import { displayName, useProfile } from "@/stores/profile";
import { AboutTab } from "./AboutTab";
import { AlertsTab } from "./AlertsTab";
import { PreferencesTab } from "./PreferencesTab";
import { StorageTab } from "./StorageTab";
import { TelemetryTab } from "./TelemetryTab";

const TABS: { value: string; label: string; icon: LucideIcon }[] = [
  { value: "preferences", label: "Preferences", icon: SlidersHorizontal },
  { value: "alerts", label: "Alerts", icon: BellRing },
  { value: "telemetry", label: "Telemetry", icon: ChartColumn },
  { value: "storage", label: "Storage", icon: HardDrive },
  { value: "feedback", label: "Feedback", icon: MessageSquare },
  { value: "about", label: "About", icon: Info },
];

export interface SettingsScreenProps {
  /** Drawn at the top of the About tab (the update panel). */
  updatePanel?: ReactNode;
}

/**
 * The settings at /settings. Radix mounts only the shown tab, so every tab
 * loads afresh when opened and keeps nothing once left.
 */
export function SettingsScreen({ updatePanel }: SettingsScreenProps) {
  const { profile } = useProfile();
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-6 pt-2">
      <div>
        <h1 className="text-2xl font-bold">Settings</h1>
        <p className="text-sm text-muted-foreground">Configure HoundLog for {displayName(profile)}</p>
      </div>
      <TabsPrimitive.Root defaultValue="preferences" orientation="vertical" className="flex items-start gap-8">
        <TabsPrimitive.List aria-label="Settings" className="flex w-40 shrink-0 flex-col gap-1">
          {TABS.map(({ value, label, icon: Icon }) => (
            <TabsPrimitive.Trigger
              key={value}
              value={value}
              className="flex cursor-pointer items-center gap-2 rounded-md px-3 py-2 text-left text-xs font-medium text-muted-foreground outline-none transition-colors hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring data-[state=active]:bg-muted data-[state=active]:text-foreground [&_svg]:size-4"
            >
              <Icon /> {label}
            </TabsPrimitive.Trigger>
          ))}
        </TabsPrimitive.List>
        <div className="min-w-0 flex-1">
          <TabsPrimitive.Content value="preferences">
            <PreferencesTab />
          </TabsPrimitive.Content>
          <TabsPrimitive.Content value="alerts">
            <AlertsTab />
          </TabsPrimitive.Content>
          <TabsPrimitive.Content value="telemetry">
            <TelemetryTab />
          </TabsPrimitive.Content>
          <TabsPrimitive.Content value="storage">
            <StorageTab />
          </TabsPrimitive.Content>
          <TabsPrimitive.Content value="feedback">
            <FeedbackForm />
          </TabsPrimitive.Content>
          <TabsPrimitive.Content value="about">
            <AboutTab updatePanel={updatePanel} />
          </TabsPrimitive.Content>
        </div>
      </TabsPrimitive.Root>
    </div>
  );
}
