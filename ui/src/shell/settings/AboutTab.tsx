import { Code2, Dog, Heart, Shield } from "lucide-react";
import type { ReactNode } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { applicationVersion } from "@/platform/page-values";
import { useLoad, valueOr } from "@/lib/use-load";

const ITEMS: { icon: typeof Heart; title: string; text: string }[] = [
  {
    icon: Heart,
    title: "Built with love for anxious pups",
    text: "HoundLog uses machine learning to detect barks, howls, and whimpers, helping you track your dog's separation anxiety progress over time.",
  },
  {
    icon: Shield,
    title: "100% private & offline",
    text: "All audio analysis happens locally on your machine using YAMNet. No data ever leaves your computer. No cloud, no accounts, no tracking.",
  },
  {
    icon: Code2,
    title: "How it works",
    text: "The YAMNet model classifies the microphone's sound on your computer in real time with TensorFlow.js on WebAssembly, every session is kept in a local SQLite database, and ffmpeg cuts the clips and reels.",
  },
];

const FACTS: [string, string][] = [
  ["Runtime", "WebKitGTK webview with a C++ core"],
  ["ML Model", "YAMNet on TensorFlow.js (WebAssembly)"],
  ["Database", "SQLite (local)"],
  ["Design", "HoundLog Design Language"],
];

export function AboutTab({ updatePanel }: { updatePanel?: ReactNode }) {
  // A failed read leaves "...".
  const version = valueOr(useLoad(applicationVersion, []), "...");

  return (
    <div className="flex flex-col gap-6">
      {updatePanel}
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Dog className="size-4" /> About HoundLog
          </CardTitle>
          <CardDescription>A calm place to help your dog learn to be alone</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-5">
          <div className="flex items-center gap-3">
            <img
              src="/houndlog-logo.png"
              alt=""
              className="size-12 rounded-xl"
              style={{ boxShadow: "0 8px 22px -8px oklch(0.585 0.066 155 / 0.45)" }}
            />
            <div>
              <div className="text-base font-bold">HoundLog</div>
              <div className="text-sm text-muted-foreground">Version {version}</div>
            </div>
          </div>
          <ul className="flex flex-col gap-4">
            {ITEMS.map(({ icon: Icon, title, text }) => (
              <li key={title} className="flex gap-3">
                <Icon className="mt-0.5 size-4 shrink-0 text-primary" />
                <div>
                  <div className="text-sm font-medium">{title}</div>
                  <div className="text-xs text-muted-foreground">{text}</div>
                </div>
              </li>
            ))}
          </ul>
          <div className="border-t border-border" />
          <dl className="grid grid-cols-2 gap-4">
            {FACTS.map(([label, value]) => (
              <div key={label}>
                <dt className="text-xs text-muted-foreground">{label}</dt>
                <dd className="text-sm font-medium">{value}</dd>
              </div>
            ))}
          </dl>
        </CardContent>
      </Card>
    </div>
  );
}
