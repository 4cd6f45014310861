import { Film, Monitor, Moon, Sun } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { parseSettingInput, readSetting, SETTING_RANGES, writeSetting } from "@/stores/settings";
import { useTheme, type ThemeChoice } from "@/stores/theme";
import { LearnedCard } from "./LearnedCard";
import { PhonesCard } from "./PhonesCard";

const THEMES: { value: ThemeChoice; label: string; icon: typeof Sun }[] = [
  { value: "light", label: "Light", icon: Sun },
  { value: "dark", label: "Dark", icon: Moon },
  { value: "system", label: "System", icon: Monitor },
];

export function PreferencesTab() {
  const { theme, setTheme } = useTheme();
  const [padding, setPadding] = useState(() => readSetting("clipPaddingSec"));
  const { min, max } = SETTING_RANGES.clipPaddingSec;

  const changePadding = (text: string) => {
    const value = parseSettingInput("clipPaddingSec", text);
    // Anything else is ignored: the field keeps showing the last accepted value.
    if (value === null) return;
    setPadding(value);
    writeSetting("clipPaddingSec", value);
  };

  return (
    <div className="flex flex-col gap-6">
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Sun className="size-4" /> Appearance
          </CardTitle>
          <CardDescription>Choose light, dark, or match your system setting</CardDescription>
        </CardHeader>
        <CardContent className="grid grid-cols-3 gap-3">
          {THEMES.map(({ value, label, icon: Icon }) => (
            <Button
              key={value}
              variant={theme === value ? "default" : "outline"}
              aria-pressed={theme === value}
              onClick={() => setTheme(value)}
            >
              <Icon /> {label}
            </Button>
          ))}
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Film className="size-4" /> Clip Padding
          </CardTitle>
          <CardDescription>How much time to include before and after each vocalization in video clips</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-2">
          <div className="flex items-center gap-2">
            <input
              type="number"
              aria-label="Clip padding in seconds"
              min={min}
              max={max}
              step={0.1}
              value={padding}
              onChange={(e) => changePadding(e.target.value)}
              className="h-9 w-24 rounded-md border border-border bg-input px-2 text-center font-mono text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            <span className="text-sm text-muted-foreground">seconds</span>
          </div>
          <p className="text-xs text-muted-foreground">
            Default is 0.5s. Lower values make tighter, punchier clips. Higher values give more context around each
            vocalization.
          </p>
        </CardContent>
      </Card>
      <PhonesCard />
      <LearnedCard />
    </div>
  );
}
